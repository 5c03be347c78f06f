// The fixed-width integers Libidn's headers use, from the C library.
#pragma once

#include <stdint.h>
