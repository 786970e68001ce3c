// One diagnostic channel per library operation: "[image_basic::name] text",
// then an end of line that flushes. Errors go to standard error, progress and
// success lines to standard output.
#pragma once

#include <iostream>
#include <string_view>

namespace verdanta::detail {

class diag {
public:
    explicit constexpr diag(std::string_view operation) : op_(operation) {}

    // A failure line on standard error.
    template <class... T>
    void error(const T&... parts) const { line(std::cerr, parts...); }

    // A note or success line on standard output.
    template <class... T>
    void note(const T&... parts) const { line(std::cout, parts...); }

    // A progress text that a later line completes: no end of line yet, but
    // flushed, so that an error line on the other stream cannot overtake it.
    template <class... T>
    void begin(const T&... parts) const {
        prefix(std::cout);
        (std::cout << ... << parts);
        std::cout << std::flush;
    }

    // The rest of a line begun with begin(), without a prefix.
    template <class... T>
    static void finish(const T&... parts) {
        (std::cout << ... << parts);
        std::cout << std::endl;
    }

    // A bare piece of text, without prefix or end of line; flushed so that it
    // is not held back behind later lines on the other stream.
    template <class... T>
    static void piece(const T&... parts) {
        (std::cout << ... << parts);
        std::cout << std::flush;
    }

private:
    void prefix(std::ostream& os) const { os << "[image_basic::" << op_ << "] "; }

    template <class... T>
    void line(std::ostream& os, const T&... parts) const {
        prefix(os);
        (os << ... << parts);
        os << std::endl;
    }

    std::string_view op_;
};

}  // namespace verdanta::detail
