// Names and one-line meanings of the result codes a session can end with.
#pragma once

#include <string>

#include "nsError.h"

// "IM_ERROR_AUTH_FAILED (0x807b0007): the server refused the credentials".
std::string DescribeResult(nsresult aCode);
