// Where the library's diagnostic lines go.
//
// Operations that report something (the readers and writers, labeling,
// correlation_search) write whole lines such as
//   [image_basic::file_read_tiff] Compressed image is not supported
// By default they go to the process's standard streams: errors to std::cerr,
// progress lines, notes and success lines to std::cout, each ended by an end
// of line that flushes the stream. A program can hand them to a function of
// its own instead, for the whole process (set_diagnostic_sink) or for the
// current thread while a guard object lives (scoped_diagnostic_sink), so that
// two threads, or a test, each see their own lines.
//
// A line that a reader begins and completes later ("a.bmp..." and then
// "640*480 24bpp true color") reaches a sink of the program's once, whole,
// when it is completed; the standard streams get the begun part at once, as
// a terminal user expects. A begun line that an error cuts short reaches the
// sink, unended, just before the error.
//
// Pool threads that work for one call deliver its lines to the sink of the
// thread that made the call.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace verdanta {

enum class diagnostic_kind {
    error,  // a refusal or failure; std::cerr by default
    note,   // a progress line, a note or a success line; std::cout by default
};

// One line. The views stay valid only during the call to the sink: copy what
// is to be kept.
struct diagnostic {
    // Who speaks, as between the brackets: "image_basic::file_read_tiff".
    std::string_view operation;
    diagnostic_kind kind = diagnostic_kind::note;
    // The message, without the bracketed prefix and without an end of line.
    std::string_view text;
    // Whether the standard streams show "[operation] " before the text. Only
    // the TIFF reader's size line ("640*480 grayscale 8bpp") goes without,
    // since it completes the progress line before it; it still names its
    // operation here.
    bool prefixed = true;
    // Whether the standard streams end the line. False for a begun line that
    // an error cut short, and for a size line of no known colour mode.
    bool ended = true;
};

// A function that receives lines. It should not throw: an exception from it
// leaves the library call that wrote the line.
using diagnostic_sink = std::function<void(const diagnostic&)>;

// Takes: a line. Returns the text the standard streams show for it: "[",
// operation, "] " (when prefixed) and the text, without the end of line (add
// "\n" when d.ended). Writes nothing.
std::string diagnostic_line(const diagnostic& d);

// Takes: the sink for every thread that has no scoped_diagnostic_sink of its
// own, or an empty function for the standard streams again. Calls to it are
// made one at a time, even from several threads. Returns nothing. Writes:
// the process-wide sink, for the lines written from now on; a call already
// running in the old sink finishes there.
void set_diagnostic_sink(diagnostic_sink sink);

// Routes the current thread's lines to one sink while it lives, in front of
// the process-wide one; guards nest, and the innermost one receives. Make and
// destroy it on one thread; its sink is called from that thread and from the
// library's pool threads while they work for a call made there, one call at
// a time.
class scoped_diagnostic_sink {
public:
    // Takes: the sink, or an empty function for the standard streams.
    // Writes: the thread's route; a line that the thread had begun and not
    // completed goes, unended, to the sink it was begun under first.
    explicit scoped_diagnostic_sink(diagnostic_sink sink);
    // Writes: the thread's route back to what it was, after handing this
    // sink the begun part of a line still open under it.
    ~scoped_diagnostic_sink();
    scoped_diagnostic_sink(const scoped_diagnostic_sink&) = delete;
    scoped_diagnostic_sink& operator=(const scoped_diagnostic_sink&) = delete;

private:
    friend struct diagnostic_route;
    diagnostic_sink sink_;
    scoped_diagnostic_sink* outer_;
    std::mutex calls_;
};

// Takes: a line of the program's own. Returns nothing. Writes: the line to
// the current thread's sink, as the library does with its own lines; called
// from within a sink, to the sink outside it (the enclosing guard's, else the
// process-wide one, else the standard streams), which lets a sink pass on
// what it does not keep.
void send_diagnostic(const diagnostic& line);

}  // namespace verdanta
