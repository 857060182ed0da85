// Reading the local screen's cell image in tests.
#pragma once

#include <cstdint>
#include <string>

#include "kit/tessaline.h"
#include "kit/screen/screen.h"

// Characters of row r (1-based), trailing blanks removed.
inline std::string screen_row(int r) {
    const uint8_t* image = scr_image();
    std::string row;
    for (int c = 0; c < SCR_COLUMNS; ++c) row += static_cast<char>(image[((r - 1) * SCR_COLUMNS + c) * 2]);
    size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}

// Attribute of the cell at row r, column c (1-based).
inline uint8_t screen_attr(int r, int c) {
    return scr_image()[((r - 1) * SCR_COLUMNS + (c - 1)) * 2 + 1];
}

// The 25 rows as text, one line each, trailing blanks removed.
inline std::string screen_text() {
    std::string out;
    for (int r = 1; r <= SCR_ROWS; ++r) out += screen_row(r) + "\n";
    return out;
}
