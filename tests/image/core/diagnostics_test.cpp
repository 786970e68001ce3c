// Where the library's lines go: their parts as a program's sink sees them,
// the exact bytes and flushes of the standard streams, the order of nested
// guards and the process-wide sink, and threads that each keep their own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/threads.hpp"
#include "diag.hpp"
#include "support/test_support.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using test_support::bytes;
using test_support::read_bytes;
using test_support::scratch_dir;
using test_support::write_bytes;
using verdanta::diagnostic;
using verdanta::diagnostic_kind;
using verdanta::scoped_diagnostic_sink;
using enum verdanta::diagnostic_kind;

// A line as a sink saw it, kept.
struct seen {
    std::string operation;
    diagnostic_kind kind;
    std::string text;
    bool prefixed = true, ended = true;
    bool operator==(const seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const seen& s) {
    return os << "{" << s.operation << ", " << (s.kind == error ? "error" : "note") << ", \"" << s.text << "\""
              << (s.prefixed ? "" : ", bare") << (s.ended ? "" : ", unended") << "}";
}

std::function<void(const diagnostic&)> keep_in(std::vector<seen>& lines) {
    return [&lines](const diagnostic& d) {
        lines.push_back({std::string(d.operation), d.kind, std::string(d.text), d.prefixed, d.ended});
    };
}

// Small files, each good or refused in its own way.
struct pictures {
    scratch_dir dir;
    std::string good_tiff = dir.file("good.tiff"), cut_tiff = dir.file("cut.tiff"), mark = dir.file("mark.tiff"),
                missing = dir.file("missing.tiff"), good_bmp = dir.file("good.bmp"), packed = dir.file("packed.bmp"),
                deep = dir.file("deep.bmp"), cut_bmp = dir.file("cut.bmp"), good_pgm = dir.file("good.pgm"),
                bright = dir.file("bright.pgm");

    pictures() {
        image_basic grey(3, 2, 1), colour(3, 2, 3);
        const test_support::captured_streams quiet;
        grey.file_write_tiff(good_tiff);
        colour.file_write_bitmap(good_bmp);
        bytes b = read_bytes(good_tiff);
        write_bytes(cut_tiff, b.data(), b.size() - 2);
        write_bytes(mark, {'I', 'M', 42, 0});
        b = read_bytes(good_bmp);
        write_bytes(cut_bmp, b.data(), b.size() - 7);
        b[30] = 1;  // compression
        write_bytes(packed, b);
        b[30] = 0, b[28] = 16;  // bits per pixel
        write_bytes(deep, b);
        const std::string pgm = "P5\n3 2\n255\nabcdef", too_bright = "P5 3 2 300\nabcdef";
        write_bytes(good_pgm, bytes(pgm.begin(), pgm.end()));
        write_bytes(bright, bytes(too_bright.begin(), too_bright.end()));
    }
};

const std::string tiff = "image_basic::file_read_tiff", bmp = "image_basic::file_read_bitmap",
                  pgm = "image_basic::file_read_pgm";

// Each operation's lines, in their parts: a begun line reaches a sink whole
// once completed, or unended just before the error that cut it short.
TEST(Diagnostics, LinesCarryOperationKindAndText) {
    const pictures p;
    image_basic im;
    // r2 one column right of r1 over the same noise: the best offset is -1, 0.
    image_basic noise(8, 8, 1);
    std::uint32_t seed = 7;
    for (int& v : noise.pixels) v = static_cast<int>((seed = seed * 1664525u + 1013904223u) >> 24);
    rect_range r1(2, 4, 2, 4), r2(3, 5, 2, 4);
    struct row {
        const char* name;
        std::function<int()> call;
        std::vector<seen> lines;
    };
    const row rows[] = {
        {"tiff", [&] { return im.file_read_tiff(p.good_tiff); },
         {{tiff, note, p.good_tiff + "(little endian)..."}, {tiff, note, "3*2 grayscale 8bpp", false}}},
        {"tiff cut", [&] { return im.file_read_tiff(p.cut_tiff); },
         {{tiff, note, p.cut_tiff + "(little endian)..."}, {tiff, error, "Error reading file."}}},
        {"tiff missing", [&] { return im.file_read_tiff(p.missing); }, {{tiff, error, "Error opening " + p.missing}}},
        {"bmp", [&] { return im.file_read_bitmap(p.good_bmp); }, {{bmp, note, p.good_bmp + "...3*2 24bpp true color"}}},
        {"bmp packed", [&] { return im.file_read_bitmap(p.packed); },
         {{bmp, note, p.packed + "...", true, false}, {bmp, error, "Compressed bitmap is not supported"}}},
        {"bmp cut", [&] { return im.file_read_bitmap(p.cut_bmp); },
         {{bmp, note, p.cut_bmp + "...3*2 24bpp true color"}, {"image_basic::file_read_bmp", error, "Error reading file."}}},
        {"pgm", [&] { return im.file_read_pgm(p.good_pgm); }, {{pgm, note, p.good_pgm + "... 3*2 8bpp"}}},
        {"pgm bright", [&] { return im.file_read_pgm(p.bright); },
         {{pgm, note, p.bright + "... ", true, false}, {pgm, error, "Maximum value of " + p.bright + "should be 0-255"}}},
        {"dispatch", [&] { return im.file_read(p.mark); },
         {{"image_basic::file_read", error, p.mark + " format is not supported"}}},
        {"write", [&] { return image_basic(3, 2, 1).file_write_tiff(p.dir.file("out.tiff")); },
         {{"image_basic::file_write_tiff", note, p.dir.file("out.tiff")}}},
        {"search", [&] { return noise.correlation_search(noise, r1, r2, 2) > 0.99 ? 0 : -1; },
         {{"image_basic::correlation_serach", note, "-1,0"}}},
    };
    for (const row& c : rows) {
        std::vector<seen> lines;
        {
            const scoped_diagnostic_sink sink(keep_in(lines));
            c.call();
        }
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

// With no sink of the program's, the lines reach the standard streams as
// they always have: each piece flushed at once, so that on one terminal a
// begun line shows before the error that cuts it short, and a begun line
// shows before the process ends; numbers in decimal whatever the program did
// to the streams. A guard with an empty function brings the streams back
// under a process-wide sink.
TEST(Diagnostics, StandardStreamsGetTheirBytesAtOnce) {
    const pictures p;
    std::fflush(nullptr);
    std::cout.flush();
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe_ends[1], 1);
        ::dup2(pipe_ends[1], 2);
        ::close(pipe_ends[0]);
        std::cout << std::hex;
        std::cerr << std::hex;
        image_basic im;
        im.file_read_bitmap(p.good_bmp);
        im.file_read_bitmap(p.packed);
        im.file_read_tiff(p.good_tiff);
        verdanta::set_diagnostic_sink([](const diagnostic&) {});
        im.file_read_pgm(p.missing);  // dropped
        {
            const scoped_diagnostic_sink streams(nullptr);
            im.file_read_bitmap(p.deep);
            im.file_read_pgm(p.good_pgm);
            // A begun line is flushed at once: _exit flushes nothing.
            verdanta::send_diagnostic({"verdanta", note, "last words", true, false});
        }
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, "[" + bmp + "] " + p.good_bmp + "...3*2 24bpp true color\n" +
                   "[" + bmp + "] " + p.packed + "...[" + bmp + "] Compressed bitmap is not supported\n" +
                   "[" + tiff + "] " + p.good_tiff + "(little endian)...\n3*2 grayscale 8bpp\n" +
                   "[" + bmp + "] " + p.deep + "...[" + bmp + "] Bit count 16 is not supported\n" +
                   "[" + pgm + "] " + p.good_pgm + "... 3*2 8bpp\n" + "[verdanta] last words");
}

// The innermost guard receives; send_diagnostic from within a sink passes a
// line outward; a guard that ends out of order leaves the others working;
// the process-wide sink takes what no guard does.
TEST(Diagnostics, GuardsNestInFrontOfTheProcessSink) {
    const pictures p;
    image_basic im;
    std::vector<seen> process_lines, outer_lines, inner_lines;
    verdanta::set_diagnostic_sink(keep_in(process_lines));
    const seen opening{tiff, error, "Error opening " + p.missing};
    {
        std::optional<scoped_diagnostic_sink> outer(std::in_place, keep_in(outer_lines));
        {
            const scoped_diagnostic_sink inner([&](const diagnostic& d) {
                if (d.kind == error) return verdanta::send_diagnostic(d);
                keep_in(inner_lines)(d);
            });
            im.file_read_tiff(p.missing);
            im.file_read_bitmap(p.good_bmp);
            verdanta::send_diagnostic({"verdanta", note, "own line"});
            outer.reset();
            im.file_read_tiff(p.missing);
        }
        im.file_read_tiff(p.missing);
    }
    verdanta::set_diagnostic_sink(nullptr);
    EXPECT_EQ(inner_lines, (std::vector<seen>{{bmp, note, p.good_bmp + "...3*2 24bpp true color"},
                                              {"verdanta", note, "own line"}}));
    EXPECT_EQ(outer_lines, std::vector<seen>{opening});
    EXPECT_EQ(process_lines, (std::vector<seen>{opening, opening}));
    EXPECT_EQ(verdanta::diagnostic_line({"verdanta", error, "No a.tiff"}), "[verdanta] No a.tiff");
    EXPECT_EQ(verdanta::diagnostic_line({tiff, note, "3*2 grayscale 8bpp", false}), "3*2 grayscale 8bpp");
}

// Four threads read hostile files at once, each under its own guard: each
// sees exactly the lines of its own reads, whole and in order, and nothing
// reaches the process-wide sink.
TEST(Diagnostics, ThreadsEachKeepTheirOwnLines) {
    const pictures p;
    const std::vector<std::string> files = {p.cut_tiff, p.mark,     p.missing,  p.packed, p.deep,
                                            p.cut_bmp,  p.bright,   p.good_pgm, p.good_tiff};
    auto read_all = [&](int passes) {
        image_basic im;
        for (int i = 0; i < passes; ++i)
            for (const std::string& f : files) im.file_read(f);
    };
    std::vector<seen> once;
    {
        const scoped_diagnostic_sink sink(keep_in(once));
        read_all(1);
    }
    ASSERT_GT(once.size(), files.size());
    std::vector<seen> leaked;
    verdanta::set_diagnostic_sink(keep_in(leaked));
    constexpr int passes = 40;
    std::vector<std::vector<seen>> per_thread(4);
    {
        std::vector<std::jthread> threads;
        for (auto& lines : per_thread)
            threads.emplace_back([&] {
                const scoped_diagnostic_sink sink(keep_in(lines));
                read_all(passes);
            });
    }
    verdanta::set_diagnostic_sink(nullptr);
    EXPECT_TRUE(leaked.empty());
    for (const auto& lines : per_thread) {
        ASSERT_EQ(lines.size(), once.size() * passes);
        for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], once[i % once.size()]) << "line " << i;
    }
}

// Lines that the pool's helpers write for one call reach the sink of the
// thread that made the call.
TEST(Diagnostics, HelpersWriteToTheCallersSink) {
    std::vector<seen> lines, leaked;
    verdanta::set_diagnostic_sink(keep_in(leaked));
    std::atomic<int> ran{0};
    {
        const scoped_diagnostic_sink sink(keep_in(lines));
        verdanta::detail::run_on_threads(4, [](void* count, unsigned index) {
            static_cast<std::atomic<int>*>(count)->fetch_add(1);
            verdanta::detail::diag("probe").note("task ", index);
        }, &ran);
    }
    verdanta::set_diagnostic_sink(nullptr);
    EXPECT_TRUE(leaked.empty());
    ASSERT_EQ(ran.load(), 4);
    ASSERT_EQ(lines.size(), 4u);
    std::vector<bool> told(4);
    for (const seen& s : lines) {
        ASSERT_EQ(s.operation, "image_basic::probe");
        ASSERT_EQ(s.text.substr(0, 5), "task ");
        told.at(std::stoul(s.text.substr(5))) = true;
    }
    EXPECT_EQ(told, std::vector<bool>(4, true));
}

}  // namespace
