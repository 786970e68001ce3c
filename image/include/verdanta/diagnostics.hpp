// Where the library's diagnostic lines go, and what a program can act on.
//
// Operations that report something (the readers and writers, labeling,
// correlation_search) write whole lines such as
//   [image_basic::file_read_tiff] Compressed image is not supported
// Each line has a kind (error, warning, note) and a code that says what went
// wrong without matching the words, and, where a system call failed, the
// system's reason ("No such file or directory").
//
// By default the lines go to the process's standard streams: errors to
// std::cerr, progress lines, notes, success lines and the warnings that have
// always been printed to std::cout, each ended by an end of line that flushes
// the stream. A program can hand them to a function of its own instead, for
// the whole process (set_diagnostic_sink) or for the current thread while a
// guard object lives (scoped_diagnostic_sink), so that two threads, or a
// test, each see their own lines. Three sinks come ready-made: discard
// everything, everything to standard error, and collect into a vector.
//
// A progress line that a reader completes later ("a.bmp..." and then
// "640*480 24bpp true color") reaches a sink once, whole, when it is
// completed. A begun line that an error cuts short reaches the sink, unended,
// just before the error; the standard streams then show the same bytes as
// ever.
//
// Pool threads that work for one call deliver its lines to the sink of the
// thread that made the call.
//
// A program without a sink of its own can still ask for the code and the
// line of its thread's last failure: last_failure().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace verdanta {

enum class diagnostic_kind {
    error,    // a refusal or failure; std::cerr by default
    note,     // a progress line, a note or a success line; std::cout by default
    warning,  // something read as stored or ignored; the call still succeeds
};

// What a line is about, for a program to act on. Notes carry `none`.
enum class diagnostic_code {
    none,
    open_failed,       // the file could not be opened or created (reason: the system's)
    read_failed,       // the system failed a read: a directory, a device error, a stream gone bad
    truncated,         // the source ended before the picture did
    unsupported,       // not a kind of file, or a variant of one, that the library reads
    malformed,         // the file breaks its own format's rules
    too_large,         // the picture is beyond a ceiling (the pixel ceiling, or the format's own)
    out_of_memory,     // storage for the picture could not be had
    write_failed,      // a write failed (reason: the system's, when it gave one)
    invalid_argument,  // the caller's image or arguments cannot be used as given
    ignored,           // a warning: something in the file is not used (a second directory, a palette)
    read_as_stored,    // a warning: samples are kept as stored (min-is-white, an Orientation)
};

// Takes: a code. Returns its name as written above ("open_failed"), or "?"
// for a value outside the enumeration. Writes nothing.
const char* diagnostic_code_name(diagnostic_code code);

// One line. The views stay valid only during the call to the sink: copy what
// is to be kept (kept_diagnostic does).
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
    diagnostic_code code = diagnostic_code::none;
    // The system's reason where a system call failed (strerror's text, such
    // as "Permission denied"); empty otherwise. Not part of `text`, so the
    // standard streams show the line as they always have.
    std::string_view reason = {};
    // Whether the standard streams show the line at all. False for the
    // warnings that only a program's sink receives (min-is-white samples, an
    // Orientation other than top-left), so the default output stays as it is.
    bool on_streams = true;
};

// A function that receives lines. It should not throw: an exception from it
// leaves the library call that wrote the line.
using diagnostic_sink = std::function<void(const diagnostic&)>;

// Takes: a line. Returns the text the standard streams show for it: "[",
// operation, "] " (when prefixed) and the text, without the end of line (add
// "\n" when d.ended). Writes nothing.
std::string diagnostic_line(const diagnostic& d);

// A line that owns its text, for keeping past the call to the sink.
struct kept_diagnostic {
    std::string operation;
    diagnostic_kind kind = diagnostic_kind::note;
    std::string text;
    bool prefixed = true;
    bool ended = true;
    diagnostic_code code = diagnostic_code::none;
    std::string reason;
    bool on_streams = true;

    kept_diagnostic() = default;
    // Takes: a line. Writes: a copy of all its fields.
    explicit kept_diagnostic(const diagnostic& d);
    // Returns: a line that views this one's text (valid while it lives).
    diagnostic view() const;
    // Returns: diagnostic_line(view()).
    std::string line() const;
};

// Ready-made sinks, for set_diagnostic_sink or scoped_diagnostic_sink.
//
// Returns: a sink that drops every line.
diagnostic_sink discard_diagnostics();
// Returns: a sink that writes every line the standard streams would show,
// byte for byte and flushed, to std::cerr alone: for programs that write a
// picture to standard output.
diagnostic_sink diagnostics_to_stderr();
// Takes: the vector to collect into; it must outlive the sink. Returns: a
// sink that appends a kept_diagnostic of every line, on_streams or not.
diagnostic_sink collect_diagnostics(std::vector<kept_diagnostic>& into);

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
    // Writes: the thread's route.
    explicit scoped_diagnostic_sink(diagnostic_sink sink);
    // Writes: the thread's route back to what it was.
    ~scoped_diagnostic_sink();
    scoped_diagnostic_sink(const scoped_diagnostic_sink&) = delete;
    scoped_diagnostic_sink& operator=(const scoped_diagnostic_sink&) = delete;

    struct state;  // the library's own

private:
    std::unique_ptr<state> state_;
};

// Takes: a line of the program's own. Returns nothing. Writes: the line to
// the current thread's sink, as the library does with its own lines; called
// from within a sink, to the sink outside it (the enclosing guard's, else the
// process-wide one, else the standard streams), which lets a sink pass on
// what it does not keep. An error line becomes the thread's last failure.
void send_diagnostic(const diagnostic& line);

// The last error line written on a thread.
struct diagnostic_failure {
    diagnostic_code code = diagnostic_code::none;  // none: no failure yet
    std::string line;                              // as diagnostic_line shows it
    std::string reason;                            // the system's reason, or empty
};

// Takes nothing. Returns the current thread's last error line, whichever
// sink received it (or none took it): code `none` and empty texts when the
// thread has had no error. A later success does not clear it, so look at it
// after a call has returned -1, as with errno. Writes nothing.
diagnostic_failure last_failure();

}  // namespace verdanta
