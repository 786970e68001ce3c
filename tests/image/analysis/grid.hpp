// Small literal pictures for the analysis tests: one string per row, row 0
// first. '.' is 0, '#' is 1 (or 255 in a picture read back), '+' is 128 and a
// digit is its own value.
#pragma once

#include <string>
#include <vector>

#include "verdanta/image_basic.hpp"

namespace grid {

using picture = std::vector<std::string>;

inline image_basic make(const picture& rows, int mode = 1) {
    image_basic im(rows.empty() ? 0 : static_cast<unsigned>(rows[0].size()), static_cast<unsigned>(rows.size()), mode);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            im.set(static_cast<int>(x), static_cast<int>(y), c == '#' ? 1 : c >= '0' && c <= '9' ? c - '0' : 0);
        }
    return im;
}

inline picture show(const image_basic& im) {
    picture rows;
    for (unsigned y = 0; y < im.height; ++y) {
        std::string row;
        for (unsigned x = 0; x < im.width; ++x) {
            const int v = im.get(static_cast<int>(x), static_cast<int>(y));
            row += v == 0 ? '.' : v == 255 ? '#' : v == 128 ? '+' : v > 0 && v < 10 ? static_cast<char>('0' + v) : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace grid
