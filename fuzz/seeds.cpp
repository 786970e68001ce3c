// Writes the seed corpora of the fuzz targets into <dir>/<target>/:
//   fuzz_seeds <dir> [<dictionary> <folder of the formats' .dict files>]
// and, given the last two, the dictionary of fuzz_read from the format table.
// For the readers: files from the library's own writers (every format of the
// format table that the build writes), and small hand-made TIFF, BMP and PGM
// files like the rows of the reader tests, the good and the refused, the
// truncated and the oversized; PNG files of every colour type, depth and
// interlacing. PNG and JPEG files made by peers lie in
// fuzz/corpus/fuzz_read. For the other targets: a few
// pseudo-random inputs to start from.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "files/byte_order.hpp"
#include "files/format_table.hpp"
#include "fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;
using fuzz::bytes;
using fuzz::tiff_entry;
using fuzz::tiff_file;
using verdanta::detail::byte_order;
using verdanta::detail::store_u16;
using verdanta::detail::store_u32;

// Set once by main before any seed is made; every output path except the dictionary's is built
// from it.
fs::path out_dir;
// Counts calls of seed, so a file stored for two targets counts twice, and the dictionary and the
// writers' temporary file not at all.
int written = 0;

// Makes the target's folder on each call, which does nothing when it is there already, so callers
// need no set-up beyond out_dir.
void seed(const std::string& target, const std::string& name, const bytes& data) {
    fs::create_directories(out_dir / target);
    fuzz::write_bytes((out_dir / target / name).string(), data);
    ++written;
}

// Copies by the string's own length, so zero bytes survive as long as the caller built the string
// with an explicit length, as in std::string("BM\0", 3).
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// From one pixel to the next the low byte grows by 3, the middle by 2 and the high by 1: pixel 0
// is 0x000007, pixel 1 is 0x01020a. Swapped channels or shifted pixels therefore show, and most
// values are wider than modes 1 and 2 keep.
image_basic pattern(unsigned w, unsigned h, int mode) {
    image_basic im(w, h, mode);
    for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<int>(i * 0x010203 + 7);
    return im;
}

// Every format of the table that the build writes, in every colour mode
// that its writer takes.
void from_writers() {
    // One scratch file serves every format in turn. It lies beside the target folders, not in one,
    // so it is never itself a seed.
    const fs::path tmp = out_dir / "writer.tmp";
    for (const verdanta::detail::format_row& row : verdanta::detail::format_table()) {
        if (!row.write) continue;
        for (unsigned w : {1u, 3u, 4u})
            for (int mode : {1, 2, 3}) {
                // The sizes are 1x1, 3x2 and 4x3. For formats that pad rows to 4 bytes, as BMP
                // does, 8-bit rows of 1 and 3 pixels need padding and a row of 4 needs none.
                const image_basic im = pattern(w, w == 1 ? 1 : w - 1, mode);
                const std::string name = std::to_string(w) + "_mode" + std::to_string(mode);
                // A writer that refuses the mode returns nonzero and leaves no seed; the BMP
                // writer does so for mode 2. The row's first extension names the file, so a row
                // with a writer needs at least one.
                if (im.file_write(tmp.string(), row.id) == 0)
                    seed("fuzz_read", "writer_" + name + "." + std::string(row.extensions.front()), fuzz::read_bytes(tmp));
            }
    }
    // Removing a file that was never created is no error, so this also holds when no writer
    // produced anything.
    fs::remove(tmp);
}

// The dictionary of fuzz_read: each format's signatures from the table, then
// the entries of fuzz/<name>.dict where the format has one.
void read_dictionary(const fs::path& out, const fs::path& sources) {
    std::FILE* f = std::fopen(out.c_str(), "w");
    if (!f) return;
    for (const verdanta::detail::format_row& row : verdanta::detail::format_table()) {
        std::fprintf(f, "# %s\n", std::string(row.title).c_str());
        int n = 0;
        for (std::string_view s : row.signatures) {
            // The running number keeps the entry names of one format apart.
            std::fprintf(f, "%s_signature_%d=\"", std::string(row.name).c_str(), n++);
            // Every byte goes out as a hex escape, so quotes, backslashes and unprintable bytes
            // need no special case. The unsigned type matters: a negative char would be widened
            // and print as more than two digits.
            for (unsigned char c : s) std::fprintf(f, "\\x%02x", c);
            std::fprintf(f, "\"\n");
        }
        // A format without a .dict file fails to open here and simply adds nothing after its
        // signatures.
        if (std::FILE* own = std::fopen((sources / (std::string(row.name) + ".dict")).c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, own)) > 0;) std::fwrite(buffer, 1, got, f);
            std::fclose(own);
        }
    }
    std::fclose(f);
}

// A picture of w x h 8-bit samples (3 per pixel for colour) as one TIFF strip.
tiff_file tiff_picture(std::uint32_t w, std::uint32_t h, int samples, byte_order order) {
    tiff_file f;
    f.order = order;
    // RowsPerStrip (278) equals the height, which makes the whole picture one strip. Photometric
    // (262) is 2 for RGB and 1 for grey with black as zero. StripOffsets (273) gets no values
    // here, as the strip data is handed over in f.strips.
    f.entries = {{256, fuzz::tiff_long, {w}},
                 {257, fuzz::tiff_long, {h}},
                 samples == 3 ? tiff_entry{258, fuzz::tiff_short, {8, 8, 8}} : tiff_entry{258, fuzz::tiff_short, {8}},
                 {259, fuzz::tiff_short, {1}},
                 {262, fuzz::tiff_short, {samples == 3 ? 2u : 1u}},
                 {273, fuzz::tiff_long, {}},
                 {277, fuzz::tiff_short, {static_cast<std::uint32_t>(samples)}},
                 {278, fuzz::tiff_long, {h}}};
    bytes strip(std::size_t{w} * h * samples);
    // The factor 37 is odd, so the values run 1, 38, 75 and so on and repeat only after 256 bytes;
    // a misplaced sample is noticeable.
    for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<unsigned char>(i * 37 + 1);
    f.strips = {strip};
    return f;
}

// Works on a copy, so one base picture serves many variants. It only replaces: if the tag is
// absent the file comes back unchanged, which is why new tags are added with push_back instead.
// The entry carries its own tag, which should equal the one searched for.
tiff_file with(tiff_file f, std::uint16_t tag, tiff_entry e) {
    for (auto& x : f.entries)
        if (x.tag == tag) x = e;
    return f;
}

tiff_file without(tiff_file f, std::uint16_t tag) {
    std::erase_if(f.entries, [tag](const tiff_entry& e) { return e.tag == tag; });
    return f;
}

// Builds each variant in both byte orders, with the name prefix keeping the two apart. Most start
// from the 4x4 grey picture and change a single entry, so each seed leads to one particular
// decision of the reader.
void tiff_seeds() {
    for (byte_order order : {byte_order::little, byte_order::big}) {
        const std::string o = order == byte_order::little ? "le_" : "be_";
        auto put = [&](const std::string& name, const tiff_file& f) { seed("fuzz_read", o + name + ".tiff", f.build()); };
        const tiff_file grey = tiff_picture(4, 4, 1, order);
        put("grey", grey);
        put("colour", tiff_picture(3, 2, 3, order));
        put("spp3", with(tiff_picture(2, 2, 3, order), 258, {258, fuzz::tiff_short, {8}}));
        put("no_rows_per_strip", without(grey, 278));
        put("rows_per_strip_0", with(grey, 278, {278, fuzz::tiff_short, {0}}));
        put("photometric_0", with(grey, 262, {262, fuzz::tiff_short, {0}}));
        put("width_short", with(grey, 256, {256, fuzz::tiff_short, {4}}));

        tiff_file wide = with(grey, 258, {258, fuzz::tiff_short, {16}});
        // 16 bits for 4 x 4 pixels take 32 bytes: the first 16 stay as they were, the rest are
        // filled with 0x12.
        wide.strips[0].resize(32, 0x12);
        put("grey16", wide);

        // Three strips of 2 rows for 5 rows, and a fourth that is passed over.
        tiff_file strips = with(tiff_picture(3, 5, 1, order), 278, {278, fuzz::tiff_short, {2}});
        // A strip is 3 x 2 = 6 bytes of one value, so the picture shows which strip a row came
        // from. The third strip has only row 5 to give, 3 of its 6 bytes.
        strips.strips = {bytes(6, 10), bytes(6, 20), bytes(6, 30), bytes(6, 40)};
        strips.strips_reversed = true;
        put("strips", strips);

        tiff_file notes = grey;
        notes.entries.push_back({320, fuzz::tiff_short, {0, 0, 0, 0}});
        // Offset 8 is where the first directory itself begins, so following this link would go
        // round in a circle.
        notes.next_ifd = 8;
        put("notes", notes);

        put("no_width", without(grey, 256));
        put("no_strips", without(grey, 273));
        // Compression 5 is LZW, while the strip holds plain samples.
        put("compressed", with(grey, 259, {259, fuzz::tiff_short, {5}}));
        put("palette", with(grey, 262, {262, fuzz::tiff_short, {3}}));
        put("planar", [&] {
            tiff_file f = grey;
            // PlanarConfiguration 2 means that each sample has a plane of its own.
            f.entries.push_back({284, fuzz::tiff_short, {2}});
            return f;
        }());
        put("bps4", with(grey, 258, {258, fuzz::tiff_short, {4}}));
        put("bps_8_8_16", with(grey, 258, {258, fuzz::tiff_short, {8, 8, 16}}));
        put("width_rational", with(grey, 256, {256, fuzz::tiff_rational, {4, 1}}));
        put("width_count2", with(grey, 256, {256, fuzz::tiff_long, {4}, 2}));
        put("strip_offsets_short", with(grey, 273, {273, fuzz::tiff_short, {8}}));
        // With the 16 bytes of the strip added, 0xfffffff0 gives 2^32, which is 0 in 32-bit
        // arithmetic; a bounds check on the sum has to be done in a wider type.
        put("strip_offsets_many", with(grey, 273, {273, fuzz::tiff_long, {0, 8, 0xfffffff0u, 60}}));
        // 60000 x 60000 is 3,600,000,000 pixels, more than a signed 32-bit int holds, declared
        // over 16 bytes of samples.
        put("huge", with(with(grey, 256, {256, fuzz::tiff_long, {60000}}), 257, {257, fuzz::tiff_long, {60000}}));
        put("wide_row", with(with(grey, 256, {256, fuzz::tiff_long, {0xffffffffu}}), 257, {257, fuzz::tiff_long, {1}}));
        put("ceiling", with(with(grey, 256, {256, fuzz::tiff_long, {2048}}), 257, {257, fuzz::tiff_long, {2048}}));
        // One column more than the seed before: 4,196,352 pixels against 4,194,304.
        put("over_ceiling", with(with(grey, 256, {256, fuzz::tiff_long, {2049}}), 257, {257, fuzz::tiff_long, {2048}}));

        bytes cut = without(grey, 273).build();
        // The header is 8 bytes, the entry count 2 and each entry 12. A count below 256 has one
        // nonzero byte, at 8 or 9 depending on the byte order, so OR-ing both gives it either way.
        // Seven entries end at 8 + 2 + 84 = 94, before the link to the next directory.
        cut.resize(8 + 2 + 12 * (cut[8] | cut[9]));  // ends after the last entry
        seed("fuzz_read", o + "cut_after_entries.tiff", cut);
    }
    seed("fuzz_read", "not_tiff.tiff", text(std::string("IM*\0\x08\0\0\0", 8)));
    // '+' is 43, where a classic TIFF file has '*', which is 42.
    seed("fuzz_read", "tiff_43.tiff", text(std::string("II+\0\x08\0\0\0", 8)));
}

// A BMP file: the two headers, then the given bytes at the pixel-data offset.
bytes bmp(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression, const bytes& pixels,
          std::uint32_t offset = 54) {
    // Everything up to the offset starts as zero, so fields not set below stay 0, and an offset of
    // 1078 leaves an all-zero palette of 256 x 4 bytes after the 54 header bytes. The stores reach
    // byte 37, so the offset must not be smaller than the headers.
    bytes f(offset, 0);
    f[0] = 'B', f[1] = 'M';
    store_u32(&f[2], offset + static_cast<std::uint32_t>(pixels.size()));
    store_u32(&f[10], offset);
    store_u32(&f[14], 40);
    store_u32(&f[18], static_cast<std::uint32_t>(w));
    // The cast keeps the bits of a negative height: -2 is stored as 0xfffffffe, which a reader
    // gets back as -2.
    store_u32(&f[22], static_cast<std::uint32_t>(h));
    store_u16(&f[26], 1);
    store_u16(&f[28], bits);
    store_u32(&f[30], compression);
    store_u32(&f[34], static_cast<std::uint32_t>(pixels.size()));
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

void bmp_seeds() {
    // Two rows of 3 pixels, each padded with a zero to 4 bytes. With a positive height 1, 2, 3 is
    // the bottom row.
    const bytes grey_rows{1, 2, 3, 0, 4, 5, 6, 0};
    seed("fuzz_read", "grey_padded.bmp", bmp(3, 2, 8, 0, grey_rows, 1078));
    // The pixel data follows the headers at 54, leaving no room for the palette of an 8-bit
    // picture.
    seed("fuzz_read", "grey_short_offset.bmp", bmp(3, 2, 8, 0, grey_rows));
    seed("fuzz_read", "colour_1x1.bmp", bmp(1, 1, 24, 0, {3, 2, 1, 0}));
    // A row of 3 x 3 = 9 bytes is padded to 12, so two rows make 24.
    seed("fuzz_read", "colour_3x2.bmp", bmp(3, 2, 24, 0, bytes(24, 0x5a)));
    seed("fuzz_read", "rle.bmp", bmp(3, 2, 8, 1, grey_rows));
    seed("fuzz_read", "bits16.bmp", bmp(3, 2, 16, 0, bytes(16, 9)));
    seed("fuzz_read", "bits32.bmp", bmp(2, 2, 32, 0, bytes(16, 9)));
    seed("fuzz_read", "top_down.bmp", bmp(3, -2, 8, 0, grey_rows));
    seed("fuzz_read", "negative_width.bmp", bmp(-3, 2, 8, 0, grey_rows));
    // At 3 bytes per pixel this declares 10,800,000,000 bytes, beyond 32 bits.
    seed("fuzz_read", "huge.bmp", bmp(60000, 60000, 24, 0, grey_rows));
    seed("fuzz_read", "ceiling.bmp", bmp(2048, 2048, 8, 0, grey_rows));
    seed("fuzz_read", "over_ceiling.bmp", bmp(2048, 2049, 8, 0, grey_rows));
    seed("fuzz_read", "cut_pixels.bmp", bmp(3, 2, 24, 0, {1, 2, 3, 4, 5}));
    bytes beyond = bmp(3, 2, 8, 0, grey_rows);
    store_u32(&beyond[10], 0x7ffffff0);  // pixel data far past the end
    seed("fuzz_read", "offset_beyond.bmp", beyond);
    seed("fuzz_read", "not_bmp.bmp", text(std::string("BA\0\0\0\0", 6)));
}

void pgm_seeds() {
    const std::string six("\x01\x02\x03\x04\x05\x06", 6);
    seed("fuzz_read", "one_line.pgm", text("P5 3 2 255\n" + six));
    // The numbers inside the comments must not be taken for the size or the maximum; the second
    // comment starts on the same line as the height.
    seed("fuzz_read", "comment.pgm", text("P5\n# 12 34\n3\n2 # 99\n255\n" + six));
    seed("fuzz_read", "blank_after.pgm", text("P5\n3 2 \n255\n" + six));
    seed("fuzz_read", "crlf.pgm", text("P5\r\n3 2\r\n15\r\n" + six));
    seed("fuzz_read", "max0.pgm", text("P5 3 2 0\n" + six));
    // Above 255 a PGM sample takes two bytes, so the picture would need 12 bytes and has 6.
    seed("fuzz_read", "max256.pgm", text("P5 3 2 256\n" + six));
    seed("fuzz_read", "ascii.pgm", text("P2 3 2 255\n1 2 3 4 5 6\n"));
    seed("fuzz_read", "long_line.pgm", text("P5 3 2 255" + std::string(300, ' ') + "\n" + six));
    seed("fuzz_read", "short.pgm", text("P5 3 2 255\n" + six.substr(1)));
    seed("fuzz_read", "no_numbers.pgm", text("P5\n# only a comment\n"));
    seed("fuzz_read", "huge.pgm", text("P5 60000 60000 255\n" + six));
    seed("fuzz_read", "ceiling.pgm", text("P5 2048 2048 255\n" + six));
    seed("fuzz_read", "over_ceiling.pgm", text("P5 2048 2049 255\n" + six));
    // The width does not fit in 32 bits, and 4294967297 is 2^32 + 1, which would turn into a
    // plausible 1 if cut to 32 bits.
    seed("fuzz_read", "beyond_int.pgm", text("P5 99999999999 1 4294967297\n" + six));
    seed("fuzz_read", "signs.pgm", text("P5 -3 -2 -255\n" + six));
    seed("fuzz_read", "gif.gif", text(std::string("GIF89a\x01\0\x01\0", 10)));
    seed("fuzz_read", "three_bytes", text(std::string("BM\0", 3)));
}

// A PNG chunk: length, type, data, CRC.
void png_chunk(bytes& f, const char* type, const bytes& data) {
    // Type and data are joined because the CRC covers both, while the length field counts the data
    // alone. An empty chunk such as IEND still gets a CRC, over its type.
    bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    const std::size_t at = f.size();
    f.resize(at + 4);
    store_u32(&f[at], static_cast<std::uint32_t>(data.size()), byte_order::big);
    f.insert(f.end(), typed.begin(), typed.end());
    const std::uint32_t crc = libdeflate_crc32(0, typed.data(), typed.size());
    f.resize(f.size() + 4);
    store_u32(&f[f.size() - 4], crc, byte_order::big);
}

// The seeds of fuzz_png: every colour type at every depth it allows, plain
// and interlaced, 5 x 3 pixels of varied samples whose rows take each filter
// in turn; the palettes full, and with tRNS where the type has one.
void png_seeds() {
    const struct {
        int colour;
        std::vector<int> depths;
        int channels;
    } types[] = {{0, {1, 2, 4, 8, 16}, 1}, {2, {8, 16}, 3}, {3, {1, 2, 4, 8}, 1}, {4, {8, 16}, 2}, {6, {8, 16}, 4}};
    constexpr std::uint32_t w = 5, h = 3;
    for (const auto& t : types)
        for (int depth : t.depths)
            for (int interlace : {0, 1}) {
                bytes f{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
                // Bytes 10 and 11, the compression and filter methods, stay 0, the only values PNG
                // defines.
                bytes ihdr(13, 0);
                store_u32(&ihdr[0], w, byte_order::big);
                store_u32(&ihdr[4], h, byte_order::big);
                ihdr[8] = static_cast<unsigned char>(depth);
                ihdr[9] = static_cast<unsigned char>(t.colour);
                ihdr[12] = static_cast<unsigned char>(interlace);
                png_chunk(f, "IHDR", ihdr);
                if (t.colour == 3) {
                    // Three bytes for each of 2^depth entries: 6 bytes at depth 1, 768 at depth 8.
                    bytes plte(3u << depth);
                    for (std::size_t i = 0; i < plte.size(); ++i) plte[i] = static_cast<unsigned char>(i * 29);
                    png_chunk(f, "PLTE", plte);
                    // Alpha for the first two entries only, which exist even at depth 1; PNG
                    // treats the remaining ones as opaque.
                    png_chunk(f, "tRNS", bytes{0, 128});
                } else if (t.colour == 0 || t.colour == 2) {
                    // One 16-bit sample for grey, three for RGB, each 0x0101. Types 4 and 6 carry
                    // an alpha channel and may not have this chunk.
                    png_chunk(f, "tRNS", bytes(t.colour == 0 ? 2 : 6, 1));
                }
                // The rows of each Adam7 pass that has pixels, or of the picture.
                const std::uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
                const std::uint32_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
                bytes raw;
                unsigned row_number = 0;
                for (int p = 0; p < (interlace ? 7 : 1); ++p) {
                    const std::uint32_t pw = interlace ? (w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0) : w;
                    // Rounds up the rows left after the pass's first one. The comparison comes
                    // first because the subtraction is unsigned: the third pass starts at row 4 of
                    // a picture with 3 rows, and 3 - 4 would wrap instead of giving 0.
                    const std::uint32_t ph = interlace ? (h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0) : h;
                    // A pass without columns must not add even its filter bytes. A pass without
                    // rows needs no test, since the loop below does not run.
                    if (pw == 0) continue;
                    const std::size_t n = (std::size_t{pw} * t.channels * depth + 7) / 8;
                    for (std::uint32_t y = 0; y < ph; ++y, ++row_number) {
                        // The count runs on across passes. An interlaced 5 x 3 picture has 7 rows
                        // in all and so reaches all five filters; a plain one has 3 rows and uses
                        // filters 0 to 2.
                        raw.push_back(static_cast<unsigned char>(row_number % 5));
                        // These bytes stand for data already filtered, so any value is valid and
                        // the samples follow from undoing the filter.
                        for (std::size_t i = 0; i < n; ++i) raw.push_back(static_cast<unsigned char>(i * 47 + row_number * 13));
                    }
                }
                // The bound holds for any compressor at any level, so the output fits; the buffer
                // is then cut to the size really used.
                bytes packed(libdeflate_zlib_compress_bound(nullptr, raw.size()));
                libdeflate_compressor* c = libdeflate_alloc_compressor(6);
                packed.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), packed.data(), packed.size()));
                libdeflate_free_compressor(c);
                // Two IDAT chunks, so that the data is joined across them.
                const auto half = static_cast<std::ptrdiff_t>(packed.size() / 2);
                png_chunk(f, "IDAT", bytes(packed.begin(), packed.begin() + half));
                png_chunk(f, "IDAT", bytes(packed.begin() + half, packed.end()));
                png_chunk(f, "tEXt", text(std::string("Comment\0seed", 12)));
                png_chunk(f, "IEND", {});
                const std::string name = "type" + std::to_string(t.colour) + "_depth" + std::to_string(depth) +
                                         (interlace ? "_adam7" : "") + ".png";
                seed("fuzz_png", name, f);
                // Stored for fuzz_read as well, where PNG is reached by way of the format table.
                seed("fuzz_read", name, f);
            }
}

// Inputs for the targets that draw their images from the bytes.
void random_seeds(const std::string& target) {
    // A fixed start gives the same files on every run, and the same ones for each target. The
    // state carries on from one size to the next, so a longer file does not begin with the bytes
    // of a shorter one.
    std::uint32_t state = 0x9e3779b9;
    for (std::size_t size : {8u, 32u, 64u, 200u, 600u, 2000u}) {
        bytes b(size);
        for (auto& c : b) {
            state = state * 1664525 + 1013904223;
            // The top byte is taken because the low bits of such a generator repeat after very few
            // steps.
            c = static_cast<unsigned char>(state >> 24);
        }
        seed(target, "random_" + std::to_string(size), b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: fuzz_seeds <dir> [<dictionary> <folder of the formats' .dict files>]\n");
        return 2;
    }
    // Has to come before any call that seeds, since they all build their paths from it.
    out_dir = argv[1];
    fs::create_directories(out_dir);
    if (argc == 4) read_dictionary(argv[2], argv[3]);
    // Comes before from_writers, which tries modes that some writers refuse and would otherwise
    // fill the terminal with their errors.
    fuzz::quiet_library();
    from_writers();
    tiff_seeds();
    bmp_seeds();
    pgm_seeds();
    png_seeds();
    random_seeds("fuzz_write_roundtrip");
    random_seeds("fuzz_analysis");
    std::printf("fuzz_seeds: %d files in %s\n", written, out_dir.c_str());
    return 0;
}
