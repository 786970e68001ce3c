// One diagnostic channel per library operation: "[image_basic::name] text",
// then an end of line. The line goes to the calling thread's sink
// (verdanta/diagnostics.hpp); by default errors go to standard error and
// progress and success lines to standard output, each flushed.
#pragma once

#include <charconv>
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

// What diag hands on; diagnostics.cpp routes it. `operation` is the member's
// name without "image_basic::".
void diag_line(std::string_view operation, diagnostic_kind kind, std::string text);
void diag_begin(std::string_view operation, std::string text);
void diag_finish(std::string text);
void diag_piece(std::string text);

class diag {
public:
    explicit constexpr diag(std::string_view operation) : op_(operation) {}

    // A failure line (standard error by default).
    template <class... T>
    void error(const T&... parts) const { diag_line(op_, diagnostic_kind::error, message(parts...)); }

    // A note or success line (standard output by default).
    template <class... T>
    void note(const T&... parts) const { diag_line(op_, diagnostic_kind::note, message(parts...)); }

    // A progress text that a later line completes. The standard streams get
    // it at once, flushed and without an end of line, so that an error line
    // on the other stream cannot overtake it; a program's sink gets it whole
    // from finish(), or unended before the next line that cuts it short.
    template <class... T>
    void begin(const T&... parts) const { diag_begin(op_, message(parts...)); }

    // The rest of a line begun with begin(), without a prefix, then the end
    // of line. Without a begun line: a line of its own without a prefix,
    // named after the operation that wrote the thread's last line.
    template <class... T>
    static void finish(const T&... parts) { diag_finish(message(parts...)); }

    // A bare piece of text, without prefix or end of line: added to a begun
    // line, else a line of its own that the standard streams leave open.
    template <class... T>
    static void piece(const T&... parts) { diag_piece(message(parts...)); }

private:
    std::string_view op_;
};

// Where the current thread's lines go, lent to the pool threads that work for
// one of its calls so that their lines reach the caller's sink.
struct diag_route {
    enum class place : unsigned char { none, guard, process, streams };
    place where = place::none;
    scoped_diagnostic_sink* guard = nullptr;

    static diag_route of_this_thread();
};

// Lends a route to the current (pool) thread while alive.
class diag_lent {
public:
    explicit diag_lent(diag_route route);
    ~diag_lent();
    diag_lent(const diag_lent&) = delete;
    diag_lent& operator=(const diag_lent&) = delete;

private:
    diag_route saved_;
};

}  // namespace verdanta::detail
