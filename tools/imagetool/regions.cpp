#include "regions.hpp"

#include <cstddef>
#include <cstdint>

namespace imagetool {

namespace {

// A run of pixels of one row on the wanted side, columns first to last.
struct run {
    std::uint32_t first, last;
};

// Union-find over runs in which a root is always the earliest run of its
// part: the link goes from the later root to the earlier one. Then every
// run's parent lies at or before it, and one pass in scan order numbers the
// parts in the order the scan meets them.
std::uint32_t root_of(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    std::uint32_t r = i;
    while (parent[r] != r) r = parent[r];
    while (parent[i] != r) {
        const std::uint32_t next = parent[i];
        parent[i] = r;
        i = next;
    }
    return r;
}

void join(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t ra = root_of(parent, a), rb = root_of(parent, b);
    if (ra < rb)
        parent[rb] = ra;
    else if (rb < ra)
        parent[ra] = rb;
}

}  // namespace

parts connected_parts(const image_basic& image, int threshold, bool bright, bool eight, bool numbered) {
    const std::size_t w = image.width, h = image.height;
    parts result;
    if (numbered) result.numbers.assign(w * h, 0);
    if (w == 0 || h == 0) return result;

    std::vector<run> runs;
    std::vector<std::uint32_t> row_start(h + 1, 0);  // runs of row y: [row_start[y], row_start[y + 1])
    std::vector<std::uint32_t> parent;
    // Diagonal neighbours reach one column further each way.
    const std::uint32_t reach = eight ? 1 : 0;
    for (std::size_t y = 0; y < h; ++y) {
        row_start[y] = static_cast<std::uint32_t>(runs.size());
        const int* row = image.pixels.data() + y * w;
        for (std::size_t x = 0; x < w;) {
            if ((row[x] >= threshold) != bright) {
                ++x;
                continue;
            }
            const std::size_t first = x;
            while (x < w && (row[x] >= threshold) == bright) ++x;
            const auto id = static_cast<std::uint32_t>(runs.size());
            runs.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(x - 1)});
            parent.push_back(id);
        }
        row_start[y + 1] = static_cast<std::uint32_t>(runs.size());
        if (y == 0) continue;
        // Both rows' runs are ordered left to right: walk them together.
        std::uint32_t j = row_start[y - 1];
        const std::uint32_t below_end = row_start[y];
        for (std::uint32_t i = row_start[y]; i < row_start[y + 1]; ++i) {
            while (j < below_end && runs[j].last + reach < runs[i].first) ++j;
            for (std::uint32_t k = j; k < below_end && runs[k].first <= runs[i].last + reach; ++k) join(parent, i, k);
        }
    }

    std::vector<int> number(runs.size());
    std::vector<bool> at_edge;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::uint32_t i = row_start[y]; i < row_start[y + 1]; ++i) {
            const std::uint32_t r = root_of(parent, i);
            if (r == i) {
                number[i] = ++result.count;
                at_edge.push_back(false);
            } else {
                number[i] = number[r];
            }
            const run& span = runs[i];
            if (y == 0 || y + 1 == h || span.first == 0 || span.last + 1 == w) at_edge[number[i] - 1] = true;
            if (numbered)
                for (std::uint32_t x = span.first; x <= span.last; ++x) result.numbers[x + y * w] = number[i];
        }
    }
    for (bool edge : at_edge) result.inner += edge ? 0 : 1;
    return result;
}

}  // namespace imagetool
