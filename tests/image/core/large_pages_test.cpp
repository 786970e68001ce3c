#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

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

// A scratch block given back serves the next take of at most its size
// (its bytes as they were left: a fresh mapping would be 0), cleared when
// asked for zeroed bytes; the blocks kept stay within 64 MiB.
TEST(ScratchBlock, GivenBackServesTheNextTakeWithinTheCap) {
    using verdanta::detail::give_back_scratch;
    using verdanta::detail::take_scratch;
    constexpr std::size_t bytes = 5 * large_block::huge_page + 3;  // a size that no other test takes
    large_block a = take_scratch(bytes, large_block::start::unspecified);
    std::fill(a.as<unsigned char>(), a.as<unsigned char>() + bytes, 0xA5);
    give_back_scratch(a);
    EXPECT_EQ(a.data(), nullptr);
    large_block b = take_scratch(bytes - 100, large_block::start::unspecified);
    EXPECT_EQ(b.as<unsigned char>()[0], 0xA5);
    give_back_scratch(b);
    large_block c = take_scratch(bytes, large_block::start::zeroed);
    EXPECT_TRUE(std::all_of(c.as<unsigned char>(), c.as<unsigned char>() + bytes, [](unsigned char v) { return v == 0; }));
    give_back_scratch(c);

    // Five blocks of 20 MiB, one byte of each written: at most three are kept.
    constexpr std::size_t big = std::size_t{20} << 20;
    std::vector<large_block> blocks(5);
    for (large_block& k : blocks) {
        k = take_scratch(big + 1, large_block::start::unspecified);
        k.as<unsigned char>()[0] = 0x5A;
    }
    for (large_block& k : blocks) give_back_scratch(k);
    int kept = 0;
    for (large_block& k : blocks) {
        k = take_scratch(big + 1, large_block::start::unspecified);
        kept += k.as<unsigned char>()[0] == 0x5A ? 1 : 0;
    }
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept, 3);
    for (large_block& k : blocks) give_back_scratch(k);
}

}  // namespace
