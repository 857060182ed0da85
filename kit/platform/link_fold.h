// Enter as one CR: telnet clients and terminals send Enter as CR, CR LF or
// CR NUL; the filtered connection (kit/line/link_filter.h) drops the LF or
// NUL that follows a CR in the data bytes, also when the two arrive in
// separate reads, so one press never answers two prompts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaline::detail {

struct LinkFold {
    bool after_cr{};
};

// Folds `count` bytes of `buffer` in place; returns the bytes kept.
size_t link_fold_enter(LinkFold* fold, uint8_t* buffer, size_t count);

}  // namespace tessaline::detail
