// Marks the platform's host API: the only symbols, beside NSGetModule, that
// the module's shared library exports.
#pragma once

#define NS_EXPORT __attribute__((visibility("default")))
