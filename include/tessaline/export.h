// The kit's version, the mark on every operation the library exports, and
// the C types every header uses.
//
// - A shared build of the library is compiled with hidden visibility: only
//   declarations marked TESSALINE_API (those of the headers in this folder)
//   are exported, so a door links against the public operations alone.
// - The headers are C (C11 and later) as well as C++ (C++17 and later):
//   every declaration has C linkage, so doors in C and in any language that
//   calls C functions use the same library as C++ doors.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

// The version of the headers a door is built with: major (the shared
// library's SONAME, raised by every incompatible change), minor, patch,
// and all three as a text. door_version gives the library's own at run time.
#define TESSALINE_VERSION_MAJOR 7
#define TESSALINE_VERSION_MINOR 1
#define TESSALINE_VERSION_PATCH 0
#define TESSALINE_VERSION_STRING "7.1.0"

#if defined(__GNUC__) || defined(__clang__)
// The mark of every declaration the library exports (default visibility
// in a library built with hidden visibility); nothing for a door to use.
#define TESSALINE_API __attribute__((visibility("default")))
#else
#define TESSALINE_API
#endif
