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

#define TESSALINE_VERSION_MAJOR 7
#define TESSALINE_VERSION_MINOR 0
#define TESSALINE_VERSION_PATCH 0
#define TESSALINE_VERSION_STRING "7.0.0"

#if defined(__GNUC__) || defined(__clang__)
#define TESSALINE_API __attribute__((visibility("default")))
#else
#define TESSALINE_API
#endif
