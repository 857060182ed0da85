// Folding Enter into one CR.
#include "kit/platform/link_fold.h"

namespace tessaline::detail {

// Compacts the buffer in one forward pass, with after_cr carrying the state into the next call.
size_t link_fold_enter(LinkFold* fold, uint8_t* buffer, size_t count) {
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = buffer[i];
        if (fold->after_cr && (b == '\n' || b == 0)) {
            // Only one byte is dropped per CR: CR LF LF leaves CR LF.
            fold->after_cr = false;
            continue;
        }
        fold->after_cr = b == '\r';
        buffer[kept++] = b;
    }
    return kept;
}

}  // namespace tessaline::detail
