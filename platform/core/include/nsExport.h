/// @file
/// Marks the platform's host API: the only symbols, beside NSGetModule, that
/// the module's shared library exports. On Windows the DLL's own build
/// defines NS_BUILDING_MODULE and exports them; a host, or a program that
/// links the platform statically, sees plain declarations and takes the
/// functions from the import library or the static one.
#pragma once

#if defined(_WIN32)
#if defined(NS_BUILDING_MODULE)
/// Exports a declaration from the DLL.
#define NS_EXPORT __declspec(dllexport)
#else
#define NS_EXPORT
#endif
#else
/// Gives a declaration default visibility: it is exported by the library.
#define NS_EXPORT __attribute__((visibility("default")))
#endif
