// True region and hole counts for imagetool. The library's labelling may
// give one region several labels (a thin wall beside a hole, a trace that
// ends early); a shell tool that says "regions" counts each region once.
#pragma once

#include <vector>

#include "verdanta/image_basic.hpp"

namespace imagetool {

// The connected parts of one side of a threshold: the pixels at or above it
// (bright) or those below it (dim).
struct parts {
    int count = 0;  // how many parts
    int inner = 0;  // how many of them touch no edge of the picture
    // For each pixel (x + y * width, as in image_basic): its part, numbered
    // 1, 2, 3... in the order in which a scan of rows from row 0 (the
    // bottom of the picture), each left to right, meets the parts; 0 for a
    // pixel on the other side. Empty unless asked for.
    std::vector<int> numbers;
};

// Finds the parts of "image" on one side of "threshold": pixels join their
// 8 neighbours when "eight" is true, else their 4 edge neighbours. With
// "numbered", parts::numbers is filled too. Throws std::bad_alloc when the
// working memory (about 16 bytes per run of pixels) cannot be had.
parts connected_parts(const image_basic& image, int threshold, bool bright, bool eight, bool numbered);

// The bright regions of a picture as 8-connected parts, and its holes: the
// 4-connected parts of dim pixels that no edge of the picture reaches (with
// 8-connected regions, dim pixels meet only along edges).
inline parts bright_regions(const image_basic& image, int threshold, bool numbered) {
    return connected_parts(image, threshold, true, true, numbered);
}
inline int hole_count(const image_basic& image, int threshold) {
    return connected_parts(image, threshold, false, false, false).inner;
}

}  // namespace imagetool
