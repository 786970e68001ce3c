// The readers and writers on every kind of source and destination: a file
// name, bytes in memory, a std::istream that can seek, and pipes (by name and
// as a std::istream that cannot seek). Whatever the source, a reader gives the
// same result, picture and lines, the name aside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "image/files/file_test_support.hpp"
#include "support/pipes.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace {

using file_test::bytes;
using file_test::outcome;
using test_support::captured_streams;
using test_support::fd_buffer;
using test_support::pipe_feed;
using test_support::scratch_dir;

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// Makes lines from differently named sources comparable. The search goes on one past the '@' just
// put in, so a replacement is not searched again. The name must not be empty: an empty one matches
// at every position, and the loop would insert '@' without end.
std::string anonymous(std::string lines, const std::string& name) {
    for (std::size_t at = lines.find(name); at != std::string::npos; at = lines.find(name, at + 1))
        lines.replace(at, name.size(), "@");
    return lines;
}

// A picture whose rows are padded in BMP, and one larger than a band of the
// row engine (1 MiB), so that a spooled pipe splits rows between its bands.
image_basic picture(std::uint32_t w, std::uint32_t h, int mode) {
    image_basic im(w, h, mode);
    // The multiplier scatters the values, so neighbouring pixels differ and a swapped or shifted
    // row shows up in a comparison. The cast keeps the low 32 bits.
    for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<int>((i * 2654435761u) >> 5);
    return im;
}

// Builds the test files through the stream writers, so the reading tests lean on them; that these
// give the same bytes as the writers to a named file is checked further down.
bytes written(const image_basic& im, bool tiff) {
    std::ostringstream out;
    captured_streams quiet;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot stand
    // in a function that returns one.
    EXPECT_EQ(tiff ? im.file_write_tiff(out) : im.file_write_bitmap(out), 0);
    const std::string s = out.str();
    return bytes(s.begin(), s.end());
}

// A TIFF file from ImageMagick: big-endian, a strip a row, and the directory
// behind the pixels, so that a pipe is read back to the strips.
bytes peer_tiff(const scratch_dir& dir) {
    const std::string source = dir.file("source.ppm");
    bytes ppm = text("P6 5 3 255\n");
    // 5 x 3 pixels of three samples make the 45 bytes, and the largest is 44 * 5 + 1 = 221, so
    // none wraps.
    for (int i = 0; i < 45; ++i) ppm.push_back(static_cast<unsigned char>(i * 5 + 1));
    test_support::write_bytes(source, ppm);
    const auto made = file_test::run("convert " + source +
                                     " -define tiff:endian=msb -define tiff:rows-per-strip=1 -compress none tiff:-");
    EXPECT_EQ(made.status, 0);
    return made.out;
}

// PNG and JPEG by our writers; a JPEG made progressive by jpegtran, so that
// libjpeg reads all of it before the first row.
bytes coded(const image_basic& im, verdanta::image_format format, int quality = 90) {
    std::ostringstream out;
    captured_streams quiet;
    EXPECT_EQ(im.file_write(out, format, "coded", {.quality = quality}), 0);
    const std::string s = out.str();
    return bytes(s.begin(), s.end());
}

// jpegtran rearranges the coefficients without coding the picture anew, so the result holds the
// same picture as the baseline file. It takes its input by name, hence the scratch file, and its
// standard output is the returned file.
bytes progressive(const scratch_dir& dir, const bytes& jpeg) {
    test_support::write_bytes(dir.file("baseline.jpg"), jpeg);
    const auto made = file_test::run("jpegtran -progressive " + dir.file("baseline.jpg"));
    EXPECT_EQ(made.status, 0);
    return made.out;
}

bytes pgm(std::uint32_t w, std::uint32_t h) {
    // The comment line holds a number, so that a reader that did not pass over the whole line
    // could take 77 for the width.
    bytes b = text("P5\n# made by hand 77\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
    // Samples are i * 7 modulo 256, which makes it visible when bytes are lost or moved.
    for (std::uint32_t i = 0; i < w * h; ++i) b.push_back(static_cast<unsigned char>(i * 7));
    return b;
}

bytes cut(bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

enum class source { file, span, string_stream, pipe_by_name, pipe_stream };
// The file is left out because its outcome is the one that the others are compared with. A failing
// trace gives the number of the source: 1 for memory, up to 4 for a pipe read as a stream.
constexpr source sources[] = {source::span, source::string_stream, source::pipe_by_name, source::pipe_stream};

// One reader under its three overloads. The type of each member selects the overload, which is why
// the tables below can give the same name three times.
struct reader_forms {
    const char* name;
    int (image_basic::*by_name)(const std::string&);
    int (image_basic::*by_span)(std::span<const unsigned char>, const std::string&);
    int (image_basic::*by_stream)(std::istream&, const std::string&);
};

const reader_forms tiff_reader{"tiff", &image_basic::file_read_tiff, &image_basic::file_read_tiff,
                               &image_basic::file_read_tiff};
const reader_forms bmp_reader{"bmp", &image_basic::file_read_bitmap, &image_basic::file_read_bitmap,
                              &image_basic::file_read_bitmap};
const reader_forms pgm_reader{"pgm", &image_basic::file_read_pgm, &image_basic::file_read_pgm,
                              &image_basic::file_read_pgm};
// Picks the reader by the signature. The test below tells this object by its address, so it has to
// be used by reference and not copied.
const reader_forms any_reader{"any", &image_basic::file_read, &image_basic::file_read, &image_basic::file_read};

// Reads `data` from the source into the sentinel; the lines with the name
// that the source goes by replaced by '@'.
outcome read_from(const reader_forms& r, source s, const bytes& data, const std::string& path) {
    outcome o;
    // Starts from known contents, so that a refused read that still touched the picture gives an
    // outcome unlike the file's.
    o.image = file_test::sentinel();
    image_basic& im = o.image;
    std::string name;
    // Has to be in place before the reader runs, and stays until both texts are taken at the end.
    captured_streams streams;
    switch (s) {
    case source::file:
        test_support::write_bytes(path, data);
        // The assignment hands on `name` itself, so the reader is given the very string that is
        // replaced in its lines afterwards. The path matters for this source alone.
        o.result = (im.*r.by_name)(name = path);
        break;
    case source::span: o.result = (im.*r.by_span)(data, name = "<memory>"); break;
    case source::string_stream: {
        std::istringstream in(std::string(data.begin(), data.end()));
        o.result = (im.*r.by_stream)(in, name = "<stream>");
        break;
    }
    case source::pipe_by_name: {
        // The feed is declared ahead of the read and lives to the end of the block, so the pipe is
        // there for as long as the reader works on it.
        pipe_feed feed(data);
        o.result = (im.*r.by_name)(name = feed.path());
        break;
    }
    case source::pipe_stream: {
        pipe_feed feed(data);
        // Wraps the pipe's descriptor for std::istream; being declared before the stream, it is
        // destroyed after it.
        fd_buffer buffer(feed.fd());
        std::istream in(&buffer);
        o.result = (im.*r.by_stream)(in, name = "a pipe");
        break;
    }
    }
    o.out = anonymous(streams.out(), name);
    o.err = anonymous(streams.err(), name);
    return o;
}

// Each row is read first as a named file, which sets the expected outcome, and then from the four
// other sources. Both the format's own reader and file_read go through this, so the choice by
// signature is tested on each source too.
TEST(FileSources, EverySourceGivesWhatTheFileGives) {
    scratch_dir dir;
    // 701 * 500 * 3 = 1,051,500 bytes, just over the 1,048,576 of a band. A row of 2,103 bytes is
    // padded to 2,104 in BMP.
    const image_basic large = picture(701, 500, 3);  // 1 MB of pixel bytes, rows padded in BMP
    const bytes big_bmp = written(large, false);
    const bytes big_png = coded(large, verdanta::image_format::png);  // noise: about as large as its bytes
    const bytes big_jpeg = coded(large, verdanta::image_format::jpeg, 100);
    // The reader is held by reference so that its address can be compared with that of any_reader.
    // Rows that name any_reader themselves simply run it twice. The large PGM has 1,100,000
    // samples, again more than one band, while the huge one declares 900 million pixels and brings
    // two bytes.
    const struct {
        const char* label;
        bytes data;
        const reader_forms& reader;
        int result;
    } cases[] = {
        {"tiff grey 8", written(picture(7, 5, 1), true), tiff_reader, 0},
        {"tiff grey 16", written(picture(7, 5, 2), true), tiff_reader, 0},
        {"tiff colour, large", written(large, true), tiff_reader, 0},
        {"tiff from a peer, directory last", peer_tiff(dir), tiff_reader, 0},
        {"bmp grey", written(picture(7, 5, 1), false), bmp_reader, 0},
        {"bmp colour, large", big_bmp, bmp_reader, 0},
        {"pgm with a comment", pgm(9, 4), pgm_reader, 0},
        {"pgm, large", pgm(1100, 1000), pgm_reader, 0},
        {"tiff cut in its pixels", cut(written(picture(7, 5, 1), true), 190), tiff_reader, -1},
        {"tiff cut in its directory", cut(written(picture(7, 5, 1), true), 60), tiff_reader, -1},
        {"bmp cut in its pixels", cut(big_bmp, big_bmp.size() - 100), bmp_reader, -1},
        {"bmp cut in its header", cut(big_bmp, 30), bmp_reader, -1},
        {"pgm one byte short", cut(pgm(9, 4), pgm(9, 4).size() - 1), pgm_reader, -1},
        {"pgm declaring a huge picture", text("P5 30000 30000 255\n\x01\x02"), pgm_reader, -1},
        {"not a tiff", text("IIxx...."), tiff_reader, -1},
        {"png colour, large", big_png, any_reader, 0},
        {"png grey 16", coded(picture(7, 5, 2), verdanta::image_format::png), any_reader, 0},
        {"png cut in its image data", cut(big_png, big_png.size() / 2), any_reader, -1},
        {"jpeg colour, large", big_jpeg, any_reader, 0},
        {"jpeg progressive", progressive(dir, big_jpeg), any_reader, 0},
        {"jpeg grey", coded(picture(9, 4, 1), verdanta::image_format::jpeg), any_reader, 0},
        {"jpeg cut in its scan", cut(big_jpeg, big_jpeg.size() / 2), any_reader, -1},
        {"empty", {}, bmp_reader, -1},
    };
    for (const auto& c : cases) {
        for (const reader_forms* r : {&c.reader, &any_reader}) {
            SCOPED_TRACE(std::string(c.label) + ", read by " + r->name);
            const outcome f = read_from(*r, source::file, c.data, dir.file("picture"));
            // file_read needs four bytes to tell the format, so a shorter file is refused through
            // it whatever the row says. The one row that short, the empty file, expects -1 anyway.
            EXPECT_EQ(f.result, r == &any_reader && c.data.size() < 4 ? -1 : c.result);
            // Some line must have been printed, or the comparisons of the lines below would hold
            // between empty strings.
            EXPECT_NE(f.out + f.err, "");
            for (const source s : sources) {
                SCOPED_TRACE("source " + std::to_string(static_cast<int>(s)));
                const outcome o = read_from(*r, s, c.data, dir.file("picture"));
                EXPECT_EQ(o.result, f.result);
                EXPECT_EQ(o.out, f.out);
                EXPECT_EQ(o.err, f.err);
                EXPECT_EQ(o.image.width, f.image.width);
                EXPECT_EQ(o.image.height, f.image.height);
                EXPECT_EQ(o.image.color_mode, f.image.color_mode);
                EXPECT_TRUE(o.image.pixels == f.image.pixels);
            }
        }
    }
}

// A stream is read from where it stands: a picture behind other bytes.
TEST(FileSources, StreamsAreReadFromWhereTheyStand) {
    // The pixel offset in a BMP header counts from the start of the picture, not of the stream:
    // with 17 bytes in front, the pixels that the header puts at 54 stand at 71. A reader that
    // sought from the beginning of the stream would miss them.
    const bytes picture_bytes = written(picture(6, 4, 3), false);
    std::string all = "some other record";
    all.append(picture_bytes.begin(), picture_bytes.end());
    image_basic direct;
    {
        captured_streams quiet;
        ASSERT_EQ(direct.file_read(picture_bytes), 0);
    }
    for (const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "a string" : "a pipe");
        // Made anew in each round, since bytes taken from a pipe are gone.
        pipe_feed feed(bytes(all.begin(), all.end()));
        fd_buffer buffer(feed.fd());
        std::istringstream text_in(all);
        std::istream pipe_in(&buffer);
        std::istream& in = seekable ? static_cast<std::istream&>(text_in) : pipe_in;
        // 17 is the length of the text put in front; the two must change together.
        std::string skipped(17, '\0');
        ASSERT_TRUE(in.read(skipped.data(), 17));
        image_basic im;
        captured_streams quiet;
        EXPECT_EQ(im.file_read(in), 0);
        EXPECT_EQ(im.width, 6u);
        EXPECT_TRUE(im.pixels == direct.pixels);
    }
}

// A stream already in a failed state is treated like a file that cannot be opened: -1, one line,
// and nothing read or written. The four calls share the two streams, so the bits set here must
// stay set throughout.
TEST(FileSources, StreamsThatAreNotGoodAreRefusedAsUnopened) {
    std::istringstream in("BM");
    in.setstate(std::ios::failbit);
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    const image_basic im = picture(3, 2, 1);
    // The readers fill the picture they are passed, while the writers ignore it and write `im`.
    // Rows that give no name expect the default, <stream>.
    const struct {
        const char* label;
        std::function<int(image_basic&)> call;
        std::string err;
    } rows[] = {
        {"file_read", [&](image_basic& i) { return i.file_read(in, "in"); }, "[image_basic::file_read] Error opening in\n"},
        {"bmp", [&](image_basic& i) { return i.file_read_bitmap(in); }, "[image_basic::file_read_bitmap] Error opening <stream>\n"},
        {"tiff writer", [&](image_basic&) { return im.file_write_tiff(out, "out"); }, "[image_basic::file_write_tiff] Error opening out\n"},
        {"bmp writer", [&](image_basic&) { return im.file_write_bitmap(out); }, "[image_basic::file_write_bitmap] Error opening <stream>\n"},
    };
    for (const auto& r : rows) {
        image_basic target = file_test::sentinel();
        captured_streams streams;
        EXPECT_EQ(r.call(target), -1) << r.label;
        EXPECT_EQ(streams.err(), r.err) << r.label;
        EXPECT_EQ(streams.out(), "") << r.label;
        file_test::expect_unchanged(target, r.label);
    }
    EXPECT_EQ(out.str(), "");
}

// A destination that takes a limited number of bytes, as a full disk does.
class limited_buffer : public std::streambuf {
public:
    explicit limited_buffer(std::size_t room) : room_(room) {}
    // The bytes accepted so far; their number counts against the room.
    std::string taken;

protected:
    // No put area is set, so single characters arrive here. A call with eof carries no character
    // and must report success, which not_eof does.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    // Takes what still fits and returns that count: with room for 10 and 8 taken, a write of 5
    // takes 2. std::ostream sets badbit on a short count, which is how a writer can learn of the
    // failure. `taken` never outgrows the room, so the subtraction cannot wrap.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const auto take = std::min<std::size_t>(static_cast<std::size_t>(n), room_ - taken.size());
        taken.append(s, take);
        return static_cast<std::streamsize>(take);
    }

private:
    std::size_t room_;
};

TEST(FileSources, WritersToAStreamWriteTheFileBytesAndTheSameLines) {
    scratch_dir dir;
    const std::string path = dir.file("out");
    for (const bool tiff : {true, false}) {
        // Which modes a format can hold is not stated here; the stream writer only has to agree
        // with the file writer, in success and in refusal.
        for (const int mode : {1, 2, 3, 0}) {
            SCOPED_TRACE(std::string(tiff ? "tiff" : "bmp") + " mode " + std::to_string(mode));
            const image_basic im = picture(5, 3, mode);
            // Clears away the file of the round before, so that its bytes cannot pass for this
            // one's. A missing file is no error for remove.
            std::filesystem::remove(path);
            captured_streams to_file;
            const int file_result = tiff ? im.file_write_tiff(path) : im.file_write_bitmap(path);
            // Ends the first capture before the second begins, so that the two do not nest; the
            // text is still read from it below.
            to_file.restore();
            std::ostringstream out;
            captured_streams to_stream;
            const int stream_result = tiff ? im.file_write_tiff(out, "the stream") : im.file_write_bitmap(out, "the stream");
            to_stream.restore();
            EXPECT_EQ(stream_result, file_result);
            EXPECT_EQ(anonymous(to_stream.out(), "the stream"), anonymous(to_file.out(), path));
            EXPECT_EQ(anonymous(to_stream.err(), "the stream"), anonymous(to_file.err(), path));
            // After a refused write the expected bytes are empty, so the stream must not have
            // received even a header.
            const bytes file_bytes = file_result == 0 ? test_support::read_bytes(path) : bytes();
            EXPECT_EQ(out.str(), std::string(file_bytes.begin(), file_bytes.end()));

            if (file_result != 0) continue;
            // The same write into a destination that fills up halfway.
            limited_buffer full(file_bytes.size() / 2);
            std::ostream short_out(&full);
            captured_streams failing;
            EXPECT_EQ(tiff ? im.file_write_tiff(short_out, "full") : im.file_write_bitmap(short_out, "full"), -1);
            // The line that reports success must not appear when the bytes did not all fit.
            EXPECT_EQ(failing.out(), "");
            EXPECT_EQ(failing.err(), std::string("[image_basic::") + (tiff ? "file_write_tiff" : "file_write_bitmap") +
                                         "] Error writing full\n");
        }
    }
}

// The signature test and the BMP headers that programs share with the readers.
TEST(FileSources, SignatureAndBmpHeadersAsTheReadersTakeThem) {
    using verdanta::image_format;
    // Two bytes decide, as the bare MM shows; one byte or none is unknown, and so is a P6 picture,
    // although it differs from PGM only in the digit.
    const struct {
        std::string head;
        image_format format;
    } heads[] = {
        {"II*", image_format::tiff}, {"MM", image_format::tiff}, {"BM6", image_format::bmp},
        {"P5 ", image_format::pgm},  {"P6", image_format::unknown}, {"IM", image_format::unknown},
        {"bm", image_format::unknown}, {"B", image_format::unknown}, {"", image_format::unknown},
    };
    for (const auto& h : heads)
        EXPECT_EQ(verdanta::image_format_of(text(h.head)), h.format) << h.head;

    image_basic im = picture(5, 3, 3);
    // A row of 5 colour pixels takes 15 bytes, padded to 16; three rows make the 48 of the image
    // size, and the 14 and 40 header bytes in front make 102 in all.
    const bytes file = written(im, false);
    const auto whole = verdanta::bmp_headers_of(file);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->file_size, file.size());
    EXPECT_EQ(whole->data_offset, 54u);
    EXPECT_EQ(whole->info.width, 5);
    EXPECT_EQ(whole->info.height, 3);
    EXPECT_EQ(whole->info.bit_count, 24);
    EXPECT_EQ(whole->info.image_size, 48u);
    // Cut inside the info header: the fields not there keep their defaults.
    const auto cut_short = verdanta::bmp_headers_of(cut(file, 22));
    ASSERT_TRUE(cut_short);
    EXPECT_EQ(cut_short->info.width, 5);
    EXPECT_EQ(cut_short->info.height, 0);
    EXPECT_EQ(cut_short->info.bit_count, 8);
    EXPECT_EQ(cut_short->info.planes, 1);
    // The signature with its letters exchanged yields no headers at all, unlike a file that is
    // merely short.
    EXPECT_FALSE(verdanta::bmp_headers_of(text("MB")));
}

}  // namespace
