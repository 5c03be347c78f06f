/// @file
/// Marks the platform's host API: the only symbols, beside NSGetModule, that
/// the module's shared library exports.
#pragma once

/// Gives a declaration default visibility: it is exported by the library.
#define NS_EXPORT __attribute__((visibility("default")))
