// The kit's version and the mark on every operation the library exports.
//
// A shared build of the library is compiled with hidden visibility: only
// declarations marked TESSALINE_API (those of the headers in this folder)
// are exported, so a door links against the public operations alone.
#pragma once

#define TESSALINE_VERSION_MAJOR 6
#define TESSALINE_VERSION_MINOR 0
#define TESSALINE_VERSION_PATCH 0
#define TESSALINE_VERSION_STRING "6.0.0"

#if defined(__GNUC__) || defined(__clang__)
#define TESSALINE_API __attribute__((visibility("default")))
#else
#define TESSALINE_API
#endif
