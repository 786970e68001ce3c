// The typed door of the readers and writers: for every format and colour
// mode, a typed read equals the image_basic read of the same bytes turned
// into samples, from a path, memory and a stream, and into a caller's view
// at any stride; typed writes read back as written; a refused read leaves
// the picture as it was, with the image_basic reader's code.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"
#include "verdanta/typed_image.hpp"

namespace {

using verdanta::image_format;
using verdanta::sample_type;
using verdanta::typed_image;
using bytes = std::vector<unsigned char>;

// A picture in `mode` whose every pixel differs from its neighbours, within
// the mode's range.
image_basic pattern(unsigned w, unsigned h, int mode) {
    image_basic im(w, h, mode);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const int v = static_cast<int>(x * 37 + y * 101 + x * y);
            im.set(static_cast<int>(x), static_cast<int>(y),
                   mode == 1 ? v & 0xff : mode == 2 ? (v * 257 + 3) & 0xffff : (v & 0xff) | ((v * 3) & 0xff) << 8 | ((v * 7 + 5) & 0xff) << 16);
        }
    return im;
}

bytes written(const image_basic& im, image_format f) {
    std::ostringstream out;
    EXPECT_EQ(im.file_write(out, f), 0);
    const std::string s = out.str();
    return {s.begin(), s.end()};
}

bytes written(const verdanta::image_view& v, image_format f) {
    std::ostringstream out;
    EXPECT_EQ(verdanta::file_write(v, out, f), 0);
    const std::string s = out.str();
    return {s.begin(), s.end()};
}

// A big-endian 16-bit grey TIFF, one strip: laid out by hand, since the
// library writes little-endian ones only.
bytes big_endian_tiff(unsigned w, unsigned h) {
    bytes b = {'M', 'M', 0, 42, 0, 0, 0, 8};
    auto u16 = [&](unsigned v) { b.push_back(static_cast<unsigned char>(v >> 8)), b.push_back(static_cast<unsigned char>(v)); };
    auto u32 = [&](std::uint32_t v) { u16(v >> 16), u16(v & 0xffff); };
    const std::uint32_t data = 8 + 2 + 6 * 12 + 4;
    u16(6);
    const std::uint32_t entries[6][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 16}, {262, 3, 1}, {273, 4, data}, {279, 4, w * h * 2}};
    for (const auto& e : entries) {
        u16(e[0]), u16(e[1]), u32(1);
        if (e[1] == 3) u16(e[2]), u16(0);
        else u32(e[2]);
    }
    u32(0);
    for (unsigned i = 0; i < w * h; ++i) u16(i * 811 + 7);
    return b;
}

// An 8-bit BMP whose palette holds colours at the indices used.
bytes palette_bmp() {
    image_basic idx(5, 3, 1);
    for (unsigned i = 0; i < 15; ++i) idx.pixels[i] = static_cast<int>(i % 4);
    bytes b = written(idx, image_format::bmp);
    const std::size_t palette = 54;
    for (int i = 0; i < 4; ++i) {
        b[palette + 4 * static_cast<std::size_t>(i)] = static_cast<unsigned char>(10 * i);  // blue
        b[palette + 4 * static_cast<std::size_t>(i) + 2] = static_cast<unsigned char>(200 - i);  // red
    }
    return b;
}

struct sample_file {
    const char* what;
    bytes file;
    sample_type type;
    int channels;
    verdanta::read_options options = {};
};

std::vector<sample_file> sample_files() {
    const verdanta::scoped_diagnostic_sink quiet(verdanta::discard_diagnostics());
    std::vector<sample_file> files = {
        {"tiff grey 8", written(pattern(7, 5, 1), image_format::tiff), sample_type::u8, 1},
        {"tiff grey 16", written(pattern(7, 5, 2), image_format::tiff), sample_type::u16, 1},
        {"tiff grey 16 big-endian", big_endian_tiff(6, 4), sample_type::u16, 1},
        {"tiff rgb", written(pattern(7, 5, 3), image_format::tiff), sample_type::u8, 3},
        {"bmp grey", written(pattern(7, 5, 1), image_format::bmp), sample_type::u8, 1},
        {"bmp rgb", written(pattern(7, 5, 3), image_format::bmp), sample_type::u8, 3},
        {"bmp palette indices", palette_bmp(), sample_type::u8, 1},
        {"bmp palette colours", palette_bmp(), sample_type::u8, 3, {.bmp_palette = true}},
    };
    // PGM is read, never written: its header by hand.
    const image_basic grey = pattern(7, 5, 1);
    bytes pgm = {'P', '5', '\n', '7', ' ', '5', '\n', '2', '5', '5', '\n'};
    for (unsigned y = 5; y-- > 0;)
        for (unsigned x = 0; x < 7; ++x) pgm.push_back(static_cast<unsigned char>(grey.get(static_cast<int>(x), static_cast<int>(y))));
    files.push_back({"pgm", pgm, sample_type::u8, 1});
    if (verdanta::image_format_readable(image_format::png)) {
        files.push_back({"png grey 8", written(pattern(9, 4, 1), image_format::png), sample_type::u8, 1});
        files.push_back({"png grey 16", written(pattern(9, 4, 2), image_format::png), sample_type::u16, 1});
        files.push_back({"png rgb", written(pattern(9, 4, 3), image_format::png), sample_type::u8, 3});
        // 16-bit colour comes only from a typed picture.
        typed_image deep(6, 3, sample_type::u16, 3);
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 6; ++x)
                for (int c = 0; c < 3; ++c) deep.view().set_sample(x, y, c, static_cast<int>(x * 9001 + y * 333 + static_cast<unsigned>(c) * 20000 + 1));
        files.push_back({"png rgb 16", written(deep.view(), image_format::png), sample_type::u16, 3});
    }
    if (verdanta::image_format_readable(image_format::jpeg)) {
        files.push_back({"jpeg grey", written(pattern(17, 9, 1), image_format::jpeg), sample_type::u8, 1});
        files.push_back({"jpeg rgb", written(pattern(17, 9, 3), image_format::jpeg), sample_type::u8, 3});
    }
    return files;
}

TEST(TypedFiles, ReadsEqualTheImageBasicReadTurnedIntoSamples) {
    test_support::scratch_dir dir;
    for (const sample_file& f : sample_files()) {
        SCOPED_TRACE(f.what);
        const verdanta::scoped_diagnostic_sink quiet(verdanta::discard_diagnostics());
        image_basic basic;
        ASSERT_EQ(basic.file_read(f.file.data(), f.file.size(), "pic", f.options), 0);

        typed_image from_memory;
        ASSERT_EQ(verdanta::file_read(from_memory, f.file.data(), f.file.size(), "pic", f.options), 0);
        EXPECT_EQ(from_memory.type(), f.type);
        EXPECT_EQ(from_memory.channels(), f.channels);
        EXPECT_EQ(from_memory.width(), basic.width);
        EXPECT_EQ(from_memory.height(), basic.height);
        // Both ways: the image_basic of the typed read is today's read, and
        // (but for 16-bit colour, which image_basic keeps as 8 bits) the
        // typed picture of today's read is the typed read.
        const image_basic back = verdanta::image_basic_of(from_memory.view());
        EXPECT_EQ(back.color_mode, basic.color_mode);
        EXPECT_EQ(back.pixels, basic.pixels);
        if (!(f.type == sample_type::u16 && f.channels == 3)) {
            EXPECT_TRUE(verdanta::typed_image_of(basic) == from_memory);
        }

        const std::string path = dir.file("pic");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.file.data()), static_cast<std::streamsize>(f.file.size()));
        typed_image from_path, from_stream;
        ASSERT_EQ(verdanta::file_read(from_path, path, f.options), 0);
        std::istringstream in(std::string(f.file.begin(), f.file.end()));
        ASSERT_EQ(verdanta::file_read(from_stream, in, "pic", f.options), 0);
        EXPECT_TRUE(from_path == from_memory);
        EXPECT_TRUE(from_stream == from_memory);

        // Into a caller's view sized from the probe: rows bottom to top in
        // memory, with 3 bytes of padding, at an odd address.
        const auto info = verdanta::image_info_of(f.file.data(), f.file.size());
        ASSERT_TRUE(info);
        const verdanta::typed_shape shape = verdanta::typed_shape_of(*info);
        if (f.options.bmp_palette) continue;  // the header cannot tell a palette's colours
        EXPECT_EQ(shape.type, f.type);
        EXPECT_EQ(shape.channels, f.channels);
        const std::size_t row = std::size_t{shape.width} * verdanta::sample_bytes(shape.type) * static_cast<std::size_t>(shape.channels);
        const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(row + 3);
        std::vector<unsigned char> memory(static_cast<std::size_t>(step) * shape.height + 1, 0xAB);
        const verdanta::writable_image_view view(memory.data() + 1 + (shape.height - 1) * static_cast<std::size_t>(step), shape.width,
                                                 shape.height, -step, shape.type, shape.channels);
        ASSERT_EQ(verdanta::file_read(view, f.file.data(), f.file.size(), "pic"), 0);
        for (std::uint32_t y = 0; y < shape.height; ++y)
            for (std::uint32_t x = 0; x < shape.width; ++x)
                for (int c = 0; c < shape.channels; ++c)
                    ASSERT_EQ(view.sample(x, y, c), from_memory.view().sample(x, y, c)) << x << "," << y << "," << c;
        EXPECT_EQ(memory[1 + row], 0xAB) << "padding untouched";
    }
}

TEST(TypedFiles, WrittenViewsReadBackAsWritten) {
    struct shape {
        image_format format;
        sample_type type;
        int channels;
    };
    std::vector<shape> shapes = {{image_format::tiff, sample_type::u8, 1}, {image_format::tiff, sample_type::u16, 1},
                                 {image_format::tiff, sample_type::u8, 3}, {image_format::bmp, sample_type::u8, 1},
                                 {image_format::bmp, sample_type::u8, 3}};
    if (verdanta::image_format_writable(image_format::png))
        for (sample_type t : {sample_type::u8, sample_type::u16})
            for (int c : {1, 3}) shapes.push_back({image_format::png, t, c});
    for (const shape& s : shapes) {
        SCOPED_TRACE(::testing::Message() << verdanta::image_format_name(s.format) << " type " << int(s.type) << " x" << s.channels);
        const verdanta::scoped_diagnostic_sink quiet(verdanta::discard_diagnostics());
        typed_image pic(11, 6, s.type, s.channels);
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 0; x < 11; ++x)
                for (int c = 0; c < s.channels; ++c) pic.view().set_sample(x, y, c, static_cast<int>(x * 4099 + y * 71 + static_cast<unsigned>(c) * 13));
        // A sub-rectangle written, read back whole.
        const verdanta::image_view part = pic.view().sub(2, 1, 8, 4);
        const bytes file = written(part, s.format);
        typed_image back;
        ASSERT_EQ(verdanta::file_read(back, file.data(), file.size()), 0);
        ASSERT_EQ(back.width(), 8u);
        ASSERT_EQ(back.height(), 4u);
        ASSERT_EQ(back.type(), s.type);
        ASSERT_EQ(back.channels(), s.channels);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 8; ++x)
                for (int c = 0; c < s.channels; ++c) ASSERT_EQ(back.view().sample(x, y, c), part.sample(x, y, c));
        // The same picture through image_basic's writer gives the same bytes.
        if (!(s.type == sample_type::u16 && s.channels == 3)) {
            EXPECT_EQ(written(verdanta::image_basic_of(part), s.format), file);
        }
    }
}

TEST(TypedFiles, RefusalsKeepThePictureAndTellTheCode) {
    const verdanta::scoped_diagnostic_sink quiet(verdanta::discard_diagnostics());
    typed_image kept(2, 2, sample_type::u16, 1);
    kept.view().set_sample(1, 1, 0, 4242);
    const typed_image before = kept;
    const bytes good = written(pattern(4, 3, 3), image_format::tiff);
    struct refusal {
        const char* what;
        bytes file;
        verdanta::diagnostic_code code;
    };
    const refusal refusals[] = {
        {"cut short", bytes(good.begin(), good.end() - 5), verdanta::diagnostic_code::truncated},
        {"no format", bytes{'x', 'y', 'z', 'w', 0}, verdanta::diagnostic_code::unsupported},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        image_basic basic;
        EXPECT_EQ(basic.file_read(r.file.data(), r.file.size()), -1);
        const verdanta::diagnostic_failure basic_failure = verdanta::last_failure();
        EXPECT_EQ(verdanta::file_read(kept, r.file.data(), r.file.size()), -1);
        EXPECT_EQ(verdanta::last_failure().code, r.code);
        EXPECT_EQ(verdanta::last_failure().line, basic_failure.line);
        EXPECT_TRUE(kept == before);
    }
    // A view of another shape is refused before anything is written.
    std::vector<unsigned char> memory(4 * 3, 0x55);
    const verdanta::writable_image_view grey(memory.data(), 4, 3, 4, sample_type::u8, 1);
    EXPECT_EQ(verdanta::file_read(grey, good.data(), good.size()), -1);
    EXPECT_EQ(verdanta::last_failure().code, verdanta::diagnostic_code::invalid_argument);
    EXPECT_EQ(memory, std::vector<unsigned char>(12, 0x55));
    // Int samples and 16-bit colour outside PNG are not written.
    std::ostringstream out;
    const std::int32_t ints[4] = {1, 2, 3, 4};
    EXPECT_EQ(verdanta::file_write(verdanta::view_of(ints, 2, 2), out, image_format::tiff), -1);
    EXPECT_EQ(verdanta::last_failure().code, verdanta::diagnostic_code::invalid_argument);
    const typed_image deep(2, 2, sample_type::u16, 3);
    for (image_format f : {image_format::tiff, image_format::bmp}) {
        EXPECT_EQ(verdanta::file_write(deep.view(), out, f), -1);
        EXPECT_EQ(verdanta::last_failure().code, verdanta::diagnostic_code::invalid_argument);
    }
    EXPECT_TRUE(out.str().empty());
}

TEST(TypedFiles, ConversionsAndGrey) {
    const image_basic colour = pattern(5, 4, 3);
    const typed_image t = verdanta::typed_image_of(colour);
    // The top row first: typed row 0 is image_basic's row height - 1.
    EXPECT_EQ(t.view().sample(2, 0, 1), (colour.get(2, 3) >> 8) & 0xff);
    image_basic grey = colour;
    grey.convert(1);
    EXPECT_TRUE(verdanta::grey_of(t.view()) == verdanta::typed_image_of(grey));
    EXPECT_THROW(verdanta::typed_image_of(image_basic(2, 2, 4)), std::invalid_argument);
    // image_basic's own view is bottom row first; flipped, it is a top-first
    // view whose int samples pass unchanged, as grey.
    const image_basic ints = verdanta::image_basic_of(verdanta::view_of(colour).flipped());
    EXPECT_EQ(ints.pixels, colour.pixels);
    EXPECT_EQ(ints.color_mode, 1);
}

}  // namespace
