// The library's diagnostic lines, held back from the terminal: captured for
// a check of their exact text, or discarded where only the results matter.
// Both work through the library's sink (verdanta/diagnostics.hpp), so they
// see the lines of this thread's calls only, and none of other threads.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "verdanta/diagnostics.hpp"

namespace test_support {

// Captures this thread's library lines while alive, as the standard streams
// would show them: notes and progress (standard output), and errors
// (standard error) unless told to let them through.
class captured_streams {
public:
    enum which { out_and_err, out_only };

    explicit captured_streams(which w = out_and_err)
        : sink_(std::in_place, [this, w](const verdanta::diagnostic& d) {
              if (!d.on_streams) return;  // a warning for programs' sinks only
              const bool error = d.kind == verdanta::diagnostic_kind::error;
              if (error && w == out_only) return verdanta::send_diagnostic(d);
              std::string& to = error ? err_ : out_;
              to += verdanta::diagnostic_line(d);
              if (d.ended) to += '\n';
          }) {}
    captured_streams(const captured_streams&) = delete;
    captured_streams& operator=(const captured_streams&) = delete;

    // What was written so far to each stream.
    std::string out() const { return out_; }
    std::string err() const { return err_; }
    // Ends the capture early; later lines reach the terminal again.
    void restore() { sink_.reset(); }

private:
    std::string out_, err_;
    std::optional<verdanta::scoped_diagnostic_sink> sink_;  // ends before the texts
};

// From here on, the library's lines are dropped on every thread without a
// guard of its own, and nothing of them is kept: for programs that run the
// library millions of times. With <keep_variable> set in the environment
// nothing is dropped.
inline void discard_streams(const char* keep_variable) {
    if (std::getenv(keep_variable)) return;
    verdanta::set_diagnostic_sink([](const verdanta::diagnostic&) {});
}

}  // namespace test_support
