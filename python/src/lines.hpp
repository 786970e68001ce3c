// Lines and errors of the Python module: every call routes the library's
// lines to a sink of its own on the calling thread (the library's pool
// threads deliver there too), then hands them to the `verdanta` logger once
// the call is over and the GIL is back. A refusal raises verdanta.Error with
// the line and its code.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "verdanta/diagnostics.hpp"

namespace verdanta_python {

namespace py = pybind11;

// One line of the library, kept until the GIL is back.
struct kept_line {
    verdanta::diagnostic_kind kind;
    std::string operation;
    std::string line;  // as the standard streams would show it, without the end of line
    std::string code;  // the code's name; empty when the line has none
    std::string reason;
};

// `d` as a kept line.
kept_line keep(const verdanta::diagnostic& d);

// Hands the lines to the `verdanta` logger, in the order they came; needs the GIL.
void log_lines(const std::vector<kept_line>& lines);

// Raises verdanta.Error for a call that `operation` refused: its last error
// line, or a plain one when the library wrote none.
[[noreturn]] void raise_refusal(const std::vector<kept_line>& lines, const char* operation);

// Runs `work` without the GIL, its lines caught on this thread into `lines`;
// logs them afterwards, also when `work` throws. Returns what `work` returns.
template <class Work>
auto run(std::vector<kept_line>& lines, Work&& work) {
    struct logged {
        std::vector<kept_line>& lines;
        ~logged() {
            try {
                log_lines(lines);
            } catch (py::error_already_set& e) {
                e.discard_as_unraisable("verdanta: logging a line");
            } catch (...) {
            }
        }
    } log_after{lines};
    verdanta::scoped_diagnostic_sink guard([&lines](const verdanta::diagnostic& d) {
        try {
            lines.push_back(keep(d));
        } catch (...) {  // a line that cannot be kept is lost, the call goes on
        }
    });
    py::gil_scoped_release nogil;
    return work();
}

// The same for work that refuses nothing: its lines are only logged.
template <class Work>
auto run(Work&& work) {
    std::vector<kept_line> lines;
    return run(lines, std::forward<Work>(work));
}

}  // namespace verdanta_python
