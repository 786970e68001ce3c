#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "core/large_pages.hpp"

namespace {

using verdanta::detail::large_block;

// Every size either side of the point where blocks are mapped: all bytes
// start zeroed and all of them can be written.
TEST(LargeBlock, ZeroedAndWritableOnBothSidesOfTheHugePageSize) {
    constexpr std::size_t huge = large_block::huge_page;
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, huge - 1, huge, huge + 1,
                                    3 * huge + 12345}) {
        SCOPED_TRACE(bytes);
        large_block b(bytes);
        ASSERT_NE(b.data(), nullptr);
        EXPECT_EQ(b.size(), bytes);
#if defined(__linux__)
        EXPECT_EQ(b.mapped(), bytes >= huge);
#endif
        auto* p = b.as<unsigned char>();
        EXPECT_TRUE(std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; }));
        std::fill(p, p + bytes, 0xA5);
        if (bytes > 0) {
            EXPECT_EQ(p[bytes - 1], 0xA5);
        }
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    }
}

TEST(LargeBlock, SizesThatCannotBeHadThrowBadAlloc) {
    EXPECT_THROW(large_block(SIZE_MAX / 4 + 1, 4), std::bad_alloc);  // the product wraps
    EXPECT_THROW(large_block(SIZE_MAX), std::bad_alloc);             // rounding up wraps
    EXPECT_THROW(large_block(SIZE_MAX / 2), std::bad_alloc);         // no such memory
    large_block words(1000, sizeof(std::uint64_t));
    EXPECT_EQ(words.size(), 8000u);
}

TEST(LargeBlock, MovingHandsTheMemoryOver) {
    large_block a(large_block::huge_page, 2);
    void* const p = a.data();
    a.as<std::uint64_t>()[7] = 42;
    large_block b(std::move(a));
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b.data(), p);
    EXPECT_EQ(b.as<std::uint64_t>()[7], 42u);
    large_block c(16);
    c = std::move(b);  // c's own block is given back first
    EXPECT_EQ(c.data(), p);
    EXPECT_EQ(c.size(), 2 * large_block::huge_page);
    EXPECT_EQ(b.data(), nullptr);
}

}  // namespace
