// What a program can act on when a read fails: each kind of failure, from a
// file, bytes in memory and a stream, gives its code, its exact line and the
// system's reason; a lowered pixel ceiling refuses as the built-in one does;
// warnings reach a program's sink without changing the standard streams;
// and a filter under the stderr sink writes a clean TIFF to a real pipe.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "core/threads.hpp"
#include "files/limits.hpp"
#include "support/test_support.hpp"
#include "support/tiff_builder.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/limits.hpp"

namespace {

using test_support::bytes;
using test_support::scratch_dir;
using test_support::write_bytes;
using verdanta::diagnostic_code;
using verdanta::diagnostic_kind;
using verdanta::kept_diagnostic;

// A stream whose device fails: every read throws inside the buffer, which
// std::istream turns into badbit, as it does for a file read error.
struct failing_buffer : std::streambuf {
    int_type underflow() override { throw std::runtime_error("device gone"); }
};

// A 3 x 2 grey TIFF as the writer writes it.
bytes small_tiff() {
    std::ostringstream out;
    const test_support::captured_streams quiet;
    image_basic(3, 2, 1).file_write_tiff(out, "small.tiff");
    const std::string b = out.str();
    return bytes(b.begin(), b.end());
}

// A TIFF header that declares a picture of w x h and nothing else.
bytes declared_tiff(std::uint32_t w, std::uint32_t h) {
    test_support::tiff_file f;
    f.entries = {{256, test_support::tiff_long, {w}},
                 {257, test_support::tiff_long, {h}},
                 {258, test_support::tiff_short, {8}},
                 {273, test_support::tiff_long, {}, 1, 200}};
    return f.build();
}

struct source_kind {
    const char* name;
    bool file, memory, stream;
};

// One failure; `path` set where the case reads a file of its own (a missing
// one, a directory) rather than `data`.
struct failure_case {
    const char* what;
    bytes data;
    std::string path;              // read by name instead of data (file only)
    bool memory = true, stream = true;
    std::uint64_t lowered = 0;     // a scoped_image_limits ceiling, or 0
    diagnostic_code code;
    // The last line for a source named `name`.
    std::function<std::string(const std::string& name)> line;
    std::string reason = {};
};

TEST(FailureCodes, EachKindFromFileMemoryAndStream) {
    scratch_dir dir;
    const bytes tiff = small_tiff();
    const bytes cut(tiff.begin(), tiff.end() - 3);
    const std::string gif = "GIF89a\x03\x00\x02\x00";
    const std::string missing = dir.file("missing.tiff"), folder = dir.file("folder.tiff");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string big = std::to_string(std::uint64_t{1} << 20);
    const std::string tiff_op = "[image_basic::file_read_tiff] ", any_op = "[image_basic::file_read] ";
    const std::vector<failure_case> cases = {
        {"missing", {}, missing, false, false, 0, diagnostic_code::open_failed,
         [&](const std::string& n) { return any_op + "Error opening " + n; }, "No such file or directory"},
        // Root reads any file, so "unreadable" is a directory given as the
        // file: it opens, and its first read fails with EISDIR.
        {"unreadable", {}, folder, false, false, 0, diagnostic_code::read_failed,
         [&](const std::string& n) { return any_op + "Error reading " + n; }, "Is a directory"},
        {"cut short", cut, "", true, true, 0, diagnostic_code::truncated,
         [&](const std::string&) { return tiff_op + "Error reading file."; }},
        {"unsupported", bytes(gif.begin(), gif.end()), "", true, true, 0, diagnostic_code::unsupported,
         [&](const std::string& n) { return any_op + n + " format is not supported"; }},
        {"too large", declared_tiff(1u << 20, 1u << 20), "", true, true, 0, diagnostic_code::too_large,
         [&](const std::string&) {
             return tiff_op + "Image size " + big + "*" + big + " exceeds the limit of " +
                    std::to_string(verdanta::max_pixels) + " pixels";
         }},
        {"under a lowered limit", tiff, "", true, true, 5, diagnostic_code::too_large,
         [&](const std::string&) { return tiff_op + "Image size 3*2 exceeds the limit of 5 pixels"; }},
    };
    for (const failure_case& c : cases) {
        std::string path = c.path;
        if (path.empty()) {
            path = dir.file(std::string(c.what) + ".tiff");
            write_bytes(path, c.data);
        }
        struct reading {
            const char* source;
            std::string name;
            std::function<int(image_basic&)> read;
        };
        std::vector<reading> readings = {{"file", path, [&](image_basic& im) { return im.file_read(path); }}};
        if (c.memory)
            readings.push_back({"memory", "<memory>", [&](image_basic& im) { return im.file_read(c.data.data(), c.data.size()); }});
        if (c.stream)
            readings.push_back({"stream", "<stream>", [&](image_basic& im) {
                                    std::istringstream in(std::string(c.data.begin(), c.data.end()));
                                    return im.file_read(in);
                                }});
        for (const reading& r : readings) {
            const std::string where = std::string(c.what) + ", " + r.source;
            std::vector<kept_diagnostic> lines;
            image_basic im(2, 2, 3);
            int result;
            {
                const verdanta::scoped_diagnostic_sink sink(verdanta::collect_diagnostics(lines));
                std::optional<verdanta::scoped_image_limits> limits;
                if (c.lowered) limits.emplace(verdanta::image_limits{c.lowered});
                result = r.read(im);
            }
            EXPECT_EQ(result, -1) << where;
            ASSERT_FALSE(lines.empty()) << where;
            const kept_diagnostic& last = lines.back();
            EXPECT_EQ(last.kind, diagnostic_kind::error) << where;
            EXPECT_EQ(last.code, c.code) << where << ": " << verdanta::diagnostic_code_name(last.code);
            EXPECT_EQ(last.line(), c.line(r.name)) << where;
            EXPECT_EQ(last.reason, c.reason) << where;
            // Every error line carries a code; the notes before it none.
            for (const kept_diagnostic& l : lines)
                EXPECT_EQ(l.code == diagnostic_code::none, l.kind == diagnostic_kind::note) << where << ": " << l.line();
            // The same failure, asked for afterwards without a sink's help.
            const verdanta::diagnostic_failure f = verdanta::last_failure();
            EXPECT_EQ(f.code, c.code) << where;
            EXPECT_EQ(f.line, c.line(r.name)) << where;
            EXPECT_EQ(f.reason, c.reason) << where;
            EXPECT_EQ(im.width, 2u) << where << ": a refused read leaves the image";
        }
    }
}

// The failures of streams and writers that a file name cannot show: a stream
// that cannot be read at all, one whose device fails, a file that cannot be
// created (with the system's reason) and a writer refusing the image.
TEST(FailureCodes, StreamsAndWriters) {
    scratch_dir dir;
    std::ifstream never(dir.file("missing.pgm"), std::ios::binary);
    failing_buffer broken_buffer;
    std::istream broken(&broken_buffer);
    std::ostringstream out;
    image_basic grey(3, 2, 1), deep(3, 2, 2);
    struct row {
        const char* what;
        std::function<int()> call;
        diagnostic_code code;
        std::string line, reason;
    };
    const row rows[] = {
        {"stream not open", [&] { return image_basic().file_read_pgm(never, "in"); }, diagnostic_code::open_failed,
         "[image_basic::file_read_pgm] Error opening in", ""},
        {"stream device fails", [&] { return image_basic().file_read(broken, "in"); }, diagnostic_code::read_failed,
         "[image_basic::file_read] Error reading in", ""},
        {"no such folder", [&] { return grey.file_write_tiff(dir.file("none/out.tiff")); }, diagnostic_code::open_failed,
         "[image_basic::file_write_tiff] Error opening " + dir.file("none/out.tiff"), "No such file or directory"},
        {"folder as the file", [&] { return grey.file_write_bitmap(dir.path().string()); },
         diagnostic_code::open_failed, "[image_basic::file_write_bitmap] Error opening " + dir.path().string(),
         "Is a directory"},
        {"mode the writer refuses", [&] { return deep.file_write_bitmap(out, "out"); },
         diagnostic_code::invalid_argument, "[image_basic::file_write_bitmap] Color mode 2 is not supported", ""},
        {"connectivity", [&] { return grey.connected_components(grey, rect_range(0, 2, 0, 1), 0, 6); },
         diagnostic_code::invalid_argument, "[image_basic::connected_components] connectivity 6 is neither 4 nor 8", ""},
    };
    for (const row& r : rows) {
        std::vector<kept_diagnostic> lines;
        {
            const verdanta::scoped_diagnostic_sink sink(verdanta::collect_diagnostics(lines));
            EXPECT_EQ(r.call(), -1) << r.what;
        }
        ASSERT_EQ(lines.size(), 1u) << r.what;
        EXPECT_EQ(lines[0].code, r.code) << r.what;
        EXPECT_EQ(lines[0].line(), r.line) << r.what;
        EXPECT_EQ(lines[0].reason, r.reason) << r.what;
    }
}

// Guards only lower the ceiling, nest, end in order, stay on their thread,
// and reach the pool threads that work for a call.
TEST(FailureCodes, LoweredCeilingIsPerThreadAndLent) {
    EXPECT_EQ(verdanta::current_image_limits().max_pixels, verdanta::max_pixels);
    {
        const verdanta::scoped_image_limits outer({1000});
        {
            const verdanta::scoped_image_limits inner({verdanta::max_pixels});  // cannot raise
            EXPECT_EQ(verdanta::current_image_limits().max_pixels, 1000u);
            const verdanta::scoped_image_limits lower({10});
            EXPECT_EQ(verdanta::current_image_limits().max_pixels, 10u);
        }
        EXPECT_EQ(verdanta::current_image_limits().max_pixels, 1000u);
        std::uint64_t elsewhere = 0;
        std::thread([&] { elsewhere = verdanta::current_image_limits().max_pixels; }).join();
        EXPECT_EQ(elsewhere, verdanta::max_pixels);
        std::atomic<std::uint64_t> seen[4] = {};
        verdanta::detail::run_on_threads(4, [](void* s, unsigned index) {
            static_cast<std::atomic<std::uint64_t>*>(s)[index] = verdanta::current_image_limits().max_pixels;
        }, seen);
        for (const auto& s : seen) EXPECT_EQ(s.load(), 1000u);
    }
    EXPECT_EQ(verdanta::current_image_limits().max_pixels, verdanta::max_pixels);
    // Reading works again at the built-in ceiling.
    const bytes tiff = small_tiff();
    image_basic im;
    const test_support::captured_streams quiet;
    EXPECT_EQ(im.file_read(tiff.data(), tiff.size()), 0);
}

// Min-is-white samples and an Orientation other than top-left reach a sink
// as warnings that the standard streams never show; "Next IFD is ignored"
// and "Pallet data is ignored" are warnings now, with the bytes they always had.
TEST(FailureCodes, WarningsForWhatIsReadAsStored) {
    using namespace test_support;
    tiff_file f;
    f.entries = {{256, tiff_long, {2}}, {257, tiff_long, {1}}, {258, tiff_short, {8}}, {262, tiff_short, {0}},
                 {273, tiff_long, {}},  {274, tiff_short, {3}}, {320, tiff_short, {0, 0}}};
    f.strips = {{7, 9}};
    f.next_ifd = 8;
    const bytes b = f.build();
    std::vector<kept_diagnostic> lines;
    const std::string op = "image_basic::file_read_tiff";
    image_basic im;
    {
        const verdanta::scoped_diagnostic_sink sink(verdanta::collect_diagnostics(lines));
        ASSERT_EQ(im.file_read_tiff(b.data(), b.size(), "w.tiff"), 0);
    }
    EXPECT_EQ(im.pixels, (std::vector<int>{7, 9}));  // as stored: neither inverted nor turned
    struct expected {
        diagnostic_kind kind;
        diagnostic_code code;
        std::string text;
        bool on_streams;
    };
    using enum diagnostic_kind;
    const std::vector<expected> want = {
        {note, diagnostic_code::none, "w.tiff(little endian)...", true},
        {warning, diagnostic_code::read_as_stored, "Photometric interpretation 0 (white is zero): samples are read as stored", false},
        {warning, diagnostic_code::read_as_stored, "Orientation 3 is not applied: rows are read as stored", false},
        {warning, diagnostic_code::ignored, "Pallet data is ignored", true},
        {warning, diagnostic_code::ignored, "Next IFD is ignored", true},
        {note, diagnostic_code::none, "2*1 grayscale 8bpp", true},
    };
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i].operation, op) << i;
        EXPECT_EQ(lines[i].kind, want[i].kind) << i;
        EXPECT_EQ(lines[i].code, want[i].code) << i;
        EXPECT_EQ(lines[i].text, want[i].text) << i;
        EXPECT_EQ(lines[i].on_streams, want[i].on_streams) << i;
    }
    // The standard streams, and the stderr sink, show what they always showed.
    const captured_streams streams;
    im.file_read_tiff(b.data(), b.size(), "w.tiff");
    EXPECT_EQ(streams.out(), "[" + op + "] w.tiff(little endian)...\n[" + op + "] Pallet data is ignored\n[" + op +
                                 "] Next IFD is ignored\n2*1 grayscale 8bpp\n");
}

// Runs `child` in a forked process with standard input fed from `in` and
// standard output and error each caught in a pipe; returns both and the exit status.
struct child_output {
    std::string out, err;
    int status = -1;
};

child_output run_child(const std::string& in, const std::function<int()>& child) {
    std::fflush(nullptr);
    std::cout.flush();
    int to_child[2], from_out[2], from_err[2];
    if (::pipe(to_child) != 0 || ::pipe(from_out) != 0 || ::pipe(from_err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_out[1], 1);
        ::dup2(from_err[1], 2);
        for (int fd : {to_child[0], to_child[1], from_out[0], from_out[1], from_err[0], from_err[1]}) ::close(fd);
        const int code = child();
        std::cout.flush();
        std::cerr.flush();
        ::_exit(code);
    }
    ::close(to_child[0]);
    ::close(from_out[1]);
    ::close(from_err[1]);
    std::thread feed([&] {
        for (std::size_t at = 0; at < in.size();) {
            const ssize_t n = ::write(to_child[1], in.data() + at, in.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(to_child[1]);
    });
    child_output r;
    std::thread err_reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(from_err[0], buffer, sizeof buffer)) > 0;) r.err.append(buffer, static_cast<std::size_t>(n));
    });
    char buffer[4096];
    for (ssize_t n; (n = ::read(from_out[0], buffer, sizeof buffer)) > 0;) r.out.append(buffer, static_cast<std::size_t>(n));
    feed.join();
    err_reader.join();
    ::close(from_out[0]);
    ::close(from_err[0]);
    ::waitpid(pid, &r.status, 0);
    return r;
}

// The README's filter, through real pipes: a PGM on standard input, a TIFF on
// standard output that libtiff reads, the library's lines on standard error
// with the bytes the default would have given them.
TEST(FailureCodes, FilterUnderTheStderrSinkWritesACleanTiff) {
    scratch_dir dir;
    std::string pgm = "P5\n3 2\n255\n";
    for (int v : {10, 20, 30, 40, 50, 60}) pgm += static_cast<char>(v);
    const child_output r = run_child(pgm, [] {
        verdanta::set_diagnostic_sink(verdanta::diagnostics_to_stderr());
        image_basic im;
        if (im.file_read(std::cin) != 0) return 1;
        return im.file_write_tiff(std::cout) == 0 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.err;
    EXPECT_EQ(r.err, "[image_basic::file_read_pgm] <stream>... 3*2 8bpp\n[image_basic::file_write_tiff] <stream>\n");
    ASSERT_EQ(r.out.size(), 174u + 6u);
    const std::string path = dir.file("filtered.tiff");
    write_bytes(path, bytes(r.out.begin(), r.out.end()));
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    std::vector<unsigned char> row(3);
    ASSERT_EQ(TIFFReadScanline(t, row.data(), 0), 1);
    EXPECT_EQ(row, (std::vector<unsigned char>{10, 20, 30}));
    ASSERT_EQ(TIFFReadScanline(t, row.data(), 1), 1);
    EXPECT_EQ(row, (std::vector<unsigned char>{40, 50, 60}));
    TIFFClose(t);
}

// Without a sink, a failure still reaches standard error as ever, and
// last_failure holds it; the discard sink drops lines but not the failure.
TEST(FailureCodes, LastFailureWithoutASink) {
    const child_output r = run_child("", [] {
        image_basic im;
        if (im.file_read_bitmap("/nonexistent/x.bmp") != -1) return 2;
        const verdanta::diagnostic_failure f = verdanta::last_failure();
        if (f.code != diagnostic_code::open_failed || f.reason != "No such file or directory") return 3;
        verdanta::set_diagnostic_sink(verdanta::discard_diagnostics());
        if (im.file_read_pgm("/nonexistent/y.pgm") != -1) return 4;
        return verdanta::last_failure().line == "[image_basic::file_read_pgm] Error opening /nonexistent/y.pgm" ? 0 : 5;
    });
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << WEXITSTATUS(r.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "[image_basic::file_read_bitmap] Error opening /nonexistent/x.bmp\n");
}

}  // namespace
