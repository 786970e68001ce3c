// pixel_array against std::vector<int>, which callers of image_basic::pixels
// have used: the same entries through every way of making, assigning,
// comparing and changing one; and the storage itself, cleared where asked and
// on huge-page boundaries when large.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

#include "verdanta/image_basic.hpp"
#include "verdanta/pixel_array.hpp"

namespace {

using verdanta::pixel_array;

void expect_like(const pixel_array& a, const std::vector<int>& v, const char* what) {
    EXPECT_EQ(a.size(), v.size()) << what;
    EXPECT_EQ(a.empty(), v.empty()) << what;
    EXPECT_TRUE(a == v) << what;
    EXPECT_TRUE(v == a) << what;
    EXPECT_FALSE(a != v) << what;
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), v) << what;
    EXPECT_EQ(std::vector<int>(a.rbegin(), a.rend()), std::vector<int>(v.rbegin(), v.rend())) << what;
}

TEST(PixelArray, BehavesLikeAVectorOfInts) {
    const std::vector<int> five = {5, -1, 7, 0, 2147483647};
    expect_like(pixel_array(), {}, "default");
    expect_like(pixel_array(4), std::vector<int>(4, 0), "count");
    expect_like(pixel_array(3, 9), std::vector<int>(3, 9), "count and value");
    expect_like(pixel_array{5, -1, 7, 0, 2147483647}, five, "braced list");
    expect_like(pixel_array(five), five, "from a vector");
    expect_like(pixel_array(five.begin() + 1, five.end()), {-1, 7, 0, 2147483647}, "from a range");

    pixel_array a(2, 1);
    a = five;
    expect_like(a, five, "assigned a vector");
    a = {1, 2};
    expect_like(a, {1, 2}, "assigned a list");
    pixel_array copy = a;
    copy[0] = 8;
    expect_like(a, {1, 2}, "a copy owns its entries");
    expect_like(copy, {8, 2}, "the copy");
    EXPECT_FALSE(copy == a);
    pixel_array moved = std::move(copy);
    expect_like(moved, {8, 2}, "moved to");
    expect_like(copy, {}, "moved from");  // NOLINT: the source is left empty, as documented
    copy = moved;
    EXPECT_TRUE(copy == moved);

    a.resize(4, 6);
    expect_like(a, {1, 2, 6, 6}, "grown");
    a.resize(1);
    expect_like(a, {1}, "shrunk");
    EXPECT_EQ(a.at(0), 1);
    EXPECT_THROW(a.at(1), std::out_of_range);
    a.front() = 3;
    EXPECT_EQ(a.back(), 3);
    a.swap(moved);
    expect_like(a, {8, 2}, "swapped");
    expect_like(moved, {3}, "swapped back");
    EXPECT_EQ(std::accumulate(a.begin(), a.end(), 0), 10);
    a.clear();
    expect_like(a, {}, "cleared");
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.data(), nullptr);
}

// assign(count, value) sets every entry, and replaces the storage only when
// the count changes, as the image record's resizing requires.
TEST(PixelArray, AssignKeepsStorageOfTheSameCount) {
    pixel_array a{1, 2, 3};
    const int* before = a.data();
    a.assign(3, 0);
    EXPECT_EQ(a.data(), before);
    expect_like(a, {0, 0, 0}, "same count");
    a.assign(5, 4);
    expect_like(a, {4, 4, 4, 4, 4}, "new count");
}

TEST(PixelArray, LargeArraysStartClearedOnHugePageBoundaries) {
    constexpr std::size_t huge = std::size_t{1} << 21;
    const std::size_t count = 3 * huge / sizeof(int) + 5;  // a last part short of a huge page
    pixel_array zeroed(count);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zeroed.data()) % huge, 0u);
    std::size_t non_zero = 0;
    for (int v : zeroed) non_zero += v != 0;
    EXPECT_EQ(non_zero, 0u);

    pixel_array written = pixel_array::for_overwrite(count);
    ASSERT_EQ(written.size(), count);
    std::iota(written.begin(), written.end(), 0);
    const pixel_array copy = written;
    EXPECT_TRUE(copy == written);
    EXPECT_EQ(copy[count - 1], static_cast<int>(count - 1));
}

// The README's example, and the value semantics that it promises.
TEST(PixelArray, ImagesKeepTheirValueSemantics) {
    image_basic im(640, 480, 1);
    im.set(10, 20, 255);
    EXPECT_EQ(im.pixels[10 + 20 * 640], 255);
    image_basic copy = im;
    copy.set(10, 20, 1);
    EXPECT_EQ(im.get(10, 20), 255);
    image_basic moved = std::move(copy);
    EXPECT_EQ(moved.get(10, 20), 1);
    EXPECT_EQ(copy.empty(), 1);  // NOLINT: a moved-from image is empty, as documented
    EXPECT_TRUE(copy.pixels.empty());
}

}  // namespace
