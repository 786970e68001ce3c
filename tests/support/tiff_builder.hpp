// Lays out small TIFF files of either byte order, entry by entry, so that
// tests, seeds and round trips can make files that the library's writer
// never writes: big-endian, several strips, strips stored out of order, tags
// in any order, odd types and counts, offsets that point anywhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/byte_order.hpp"
#include "support/files.hpp"

namespace test_support {

enum tiff_type : std::uint16_t { tiff_byte = 1, tiff_short = 3, tiff_long = 4, tiff_rational = 5 };

struct tiff_entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint32_t> values;        // a RATIONAL takes two
    std::optional<std::uint32_t> count = {};  // the true count unless given
    // Written as the entry's value field instead of the values, as it is: a
    // value, or an offset that the file may or may not back. A single SHORT
    // sits in the field's first two bytes.
    std::optional<std::uint32_t> raw = {};
};

struct tiff_file {
    verdanta::detail::byte_order order = verdanta::detail::byte_order::little;
    std::vector<tiff_entry> entries;  // in file order
    // Pixel data of each strip. An entry with tag 273 (StripOffsets) and no
    // values gets their offsets, LONG, in list order.
    std::vector<bytes> strips;
    bool strips_reversed = false;  // store the last strip first in the file
    std::uint32_t next_ifd = 0;
    // Bytes right behind the directory, at offset 14 + 12 * entries.size(),
    // before the values and strips that the builder places.
    bytes tail;

    bytes build() const;
};

inline std::uint32_t tiff_type_size(std::uint16_t type) {
    switch (type) {
    case tiff_byte: return 1;
    case tiff_short: return 2;
    case tiff_rational: return 8;
    default: return 4;
    }
}

inline bytes tiff_file::build() const {
    using namespace verdanta::detail;
    const std::uint32_t ifd_size = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;

    // Values that do not fit in an entry follow the directory and the tail,
    // then the strips.
    std::uint32_t data_end = 8 + ifd_size + static_cast<std::uint32_t>(tail.size());
    std::vector<std::uint32_t> value_offsets;
    for (const auto& e : entries) {
        const std::uint32_t size = static_cast<std::uint32_t>(e.values.size()) * tiff_type_size(e.type) /
                                   (e.type == tiff_rational ? 2 : 1);
        const bool outside = size > 4 && !e.raw;
        value_offsets.push_back(outside ? data_end : 0);
        if (outside) data_end += size;
    }
    std::vector<std::uint32_t> strip_offsets(strips.size());
    for (std::size_t k = 0; k < strips.size(); ++k) {
        const std::size_t s = strips_reversed ? strips.size() - 1 - k : k;
        strip_offsets[s] = data_end;
        data_end += static_cast<std::uint32_t>(strips[s].size());
    }

    bytes f(data_end, 0);
    const bool little = order == byte_order::little;
    f[0] = f[1] = little ? 'I' : 'M';
    store_u16(&f[2], 42, order);
    store_u32(&f[4], 8, order);
    store_u16(&f[8], static_cast<std::uint16_t>(entries.size()), order);

    auto put = [&](unsigned char* p, std::uint16_t type, std::uint32_t v) {
        if (type == tiff_byte) *p = static_cast<unsigned char>(v);
        else if (type == tiff_short) store_u16(p, static_cast<std::uint16_t>(v), order);
        else store_u32(p, v, order);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        tiff_entry e = entries[i];
        if (e.tag == 273 && e.values.empty() && !e.raw && !strips.empty()) {
            e.type = tiff_long;
            e.values = strip_offsets;
            if (e.values.size() > 1) value_offsets[i] = data_end;
        }
        unsigned char* entry = &f[10 + 12 * i];
        const std::uint32_t unit = e.type == tiff_rational ? 4 : tiff_type_size(e.type);
        const std::uint32_t count =
            e.count.value_or(static_cast<std::uint32_t>(e.values.size()) / (e.type == tiff_rational ? 2 : 1));
        store_u16(entry, e.tag, order);
        store_u16(entry + 2, e.type, order);
        store_u32(entry + 4, count, order);
        if (e.raw) {
            if (e.type == tiff_short && count == 1) store_u16(entry + 8, static_cast<std::uint16_t>(*e.raw), order);
            else store_u32(entry + 8, *e.raw, order);
            continue;
        }
        unsigned char* at = entry + 8;
        if (value_offsets[i] != 0) {
            store_u32(entry + 8, value_offsets[i], order);
            if (value_offsets[i] == data_end) {  // the strip offset list, placed last
                data_end += static_cast<std::uint32_t>(e.values.size()) * unit;
                f.resize(data_end);
            }
            at = &f[value_offsets[i]];
        }
        for (std::uint32_t v : e.values) {
            put(at, e.type == tiff_rational ? std::uint16_t{tiff_long} : e.type, v);
            at += unit;
        }
    }
    store_u32(&f[8 + ifd_size - 4], next_ifd, order);
    std::copy(tail.begin(), tail.end(), f.begin() + 8 + ifd_size);
    for (std::size_t s = 0; s < strips.size(); ++s)
        std::copy(strips[s].begin(), strips[s].end(), f.begin() + strip_offsets[s]);
    return f;
}

}  // namespace test_support
