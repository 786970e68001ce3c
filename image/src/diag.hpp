// One diagnostic channel per library operation: "[image_basic::name] text",
// then an end of line. Every line carries a code (verdanta/diagnostics.hpp):
//
//   constexpr diag log("file_read_tiff");
//   log.error(diagnostic_code::truncated, "Error reading ", name);
//   log.error(diagnostic_code::open_failed, system_reason{errno}, "Error opening ", name);
//   log.warning(diagnostic_code::ignored, "Next IFD is ignored");
//   log.note(name);                       // a success line
//
// The line goes to the calling thread's sink; by default errors go to
// standard error and the rest to standard output, each flushed.
#pragma once

#include <charconv>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "verdanta/diagnostics.hpp"

namespace verdanta::detail {

// Appends one part of a message as std::cout would print it in its initial
// state, whatever a program has since done to std::cout's flags or locale.
template <class T>
void append_part(std::string& s, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        s += v ? '1' : '0';
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                         std::is_same_v<T, unsigned char>) {
        s += static_cast<char>(v);
    } else if constexpr (std::is_integral_v<T>) {
        char digits[24];
        s.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        s += std::string_view(v);
    } else {
        std::ostringstream os;
        os.imbue(std::locale::classic());
        os << v;
        s += os.str();
    }
}

template <class... T>
std::string message(const T&... parts) {
    std::string s;
    (append_part(s, parts), ...);
    return s;
}

// The errno of a failed system call, passed before a line's parts; 0 for
// none. The line then carries the system's text as its reason.
struct system_reason {
    int number = 0;
};

// One line as the library writes it; `operation` without "image_basic::".
struct line_out {
    std::string_view operation;
    diagnostic_kind kind;
    diagnostic_code code;
    std::string text;
    int reason = 0;
    bool prefixed = true;
    bool ended = true;
    bool on_streams = true;
};

// Sends one whole line to the calling thread's sink (diagnostics.cpp). A
// begun line of the thread's read (begun_line) is cut short first.
void send_line(line_out line);

class diag {
public:
    explicit constexpr diag(std::string_view operation) : op_(operation) {}

    // A failure line (standard error by default).
    template <class... T>
    void error(diagnostic_code code, const T&... parts) const {
        send_line({op_, diagnostic_kind::error, code, message(parts...)});
    }
    template <class... T>
    void error(diagnostic_code code, system_reason why, const T&... parts) const {
        send_line({op_, diagnostic_kind::error, code, message(parts...), why.number});
    }

    // Something read as stored or ignored, printed on standard output by
    // default as a note always was.
    template <class... T>
    void warning(diagnostic_code code, const T&... parts) const {
        send_line({op_, diagnostic_kind::warning, code, message(parts...)});
    }

    // A warning that only a program's sink receives: the standard streams
    // never showed it, and do not now.
    template <class... T>
    void sink_warning(diagnostic_code code, const T&... parts) const {
        send_line({op_, diagnostic_kind::warning, code, message(parts...), 0, true, true, false});
    }

    // A note or success line (standard output by default).
    template <class... T>
    void note(const T&... parts) const {
        send_line({op_, diagnostic_kind::note, diagnostic_code::none, message(parts...)});
    }

    // A progress text that a later line completes (finish), held by the
    // read in progress on this thread (begun_line): it reaches the sink whole,
    // or unended just before a line that cuts it short. Outside a read it is
    // sent at once, unended.
    template <class... T>
    void begin(const T&... parts) const { begin_text(message(parts...)); }

    // The rest of a begun line, then the end of line. Without a begun line:
    // a line of its own without the prefix (the TIFF reader's size line).
    template <class... T>
    void finish(const T&... parts) const { finish_text(message(parts...), true); }

    // A line without prefix and without end of line.
    template <class... T>
    void piece(const T&... parts) const { finish_text(message(parts...), false); }

private:
    void begin_text(std::string text) const;
    void finish_text(std::string text, bool ended) const;

    std::string_view op_;
};

// A read's begun progress line, owned by the read driver for the length of
// one read: diag::begin() fills it, diag::finish() completes it, and any
// other line of the thread cuts it short first. One per thread at a time.
class begun_line {
public:
    begun_line();
    // Sends a line still begun, unended.
    ~begun_line();
    begun_line(const begun_line&) = delete;
    begun_line& operator=(const begun_line&) = delete;

    std::string_view operation;  // empty while nothing is begun
    std::string text;

private:
    begun_line* outer_;
};

// Where the current thread's lines go and what it may allocate, lent to the
// pool threads that work for one of its calls so that their lines reach the
// caller's sink and they see the caller's limits.
struct caller_context {
    int place = -1;               // the caller's route (diagnostics.cpp); -1: nothing lent
    const void* guard = nullptr;  // the caller's guard there, if any
    std::uint64_t max_pixels = 0;

    static caller_context of_this_thread();
};

// Lends a caller's context to the current (pool) thread while alive.
class context_lent {
public:
    explicit context_lent(const caller_context& context);
    ~context_lent();
    context_lent(const context_lent&) = delete;
    context_lent& operator=(const context_lent&) = delete;

private:
    caller_context saved_;
};

}  // namespace verdanta::detail
