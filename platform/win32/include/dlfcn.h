// The two calls of the POSIX library loader that the module loader makes,
// for Windows builds: a library is loaded with LoadLibraryA and its entry
// point found with GetProcAddress. A library stays loaded for the life of
// the process, so there is no dlclose.
#pragma once

#include <windows.h>

#define RTLD_NOW 2
#define RTLD_LOCAL 0

inline void* dlopen(const char* aPath, int) { return LoadLibraryA(aPath); }

inline void* dlsym(void* aLibrary, const char* aName) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(aLibrary), aName));
}
