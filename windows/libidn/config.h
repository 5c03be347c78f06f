// Libidn's build settings for the Windows build, which compiles only its
// stringprep (the SASLprep profile that SCRAM uses): those sources need no
// setting, MinGW-w64's C library has all they call.
#pragma once
