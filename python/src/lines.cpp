// Lines and errors: the library's lines to the `verdanta` logger, refusals
// to verdanta.Error.
#include "lines.hpp"

namespace verdanta_python {

namespace {

// The code's name ("truncated"), empty for a line without one.
std::string code_name(const verdanta::diagnostic& d) {
    return d.code == verdanta::diagnostic_code::none ? std::string() : verdanta::diagnostic_code_name(d.code);
}

// Lives as long as the interpreter; never destroyed, so no Python object is
// released after the interpreter has gone.
struct python_side {
    py::object logger;
    py::object make_error;  // verdanta._errors._make: verdanta.Error, or its OSError kind
    int levels[3];     // logging levels for errors, notes and warnings
};

python_side& side() {
    static python_side* s = [] {
        auto* p = new python_side;
        py::module_ logging = py::module_::import("logging");
        p->logger = logging.attr("getLogger")("verdanta");
        p->make_error = py::module_::import("verdanta._errors").attr("_make");
        p->levels[0] = logging.attr("ERROR").cast<int>();
        p->levels[1] = logging.attr("INFO").cast<int>();
        p->levels[2] = logging.attr("WARNING").cast<int>();
        return p;
    }();
    return *s;
}

int level_of(verdanta::diagnostic_kind kind) {
    switch (kind) {
        case verdanta::diagnostic_kind::error:
            return side().levels[0];
        case verdanta::diagnostic_kind::note:
            return side().levels[1];
        case verdanta::diagnostic_kind::warning:
        default:
            return side().levels[2];
    }
}

}  // namespace

kept_line keep(const verdanta::diagnostic& d) {
    return {d.kind, std::string(d.operation), verdanta::diagnostic_line(d), code_name(d), std::string(d.reason)};
}

void log_lines(const std::vector<kept_line>& lines) {
    if (lines.empty()) return;
    python_side& s = side();
    for (const kept_line& l : lines) {
        const int level = level_of(l.kind);
        if (s.logger.attr("isEnabledFor")(level).cast<bool>()) s.logger.attr("log")(level, "%s", l.line);
    }
}

void raise_refusal(const std::vector<kept_line>& lines, const char* operation) {
    const kept_line* last = nullptr;
    for (const kept_line& l : lines)
        if (l.kind == verdanta::diagnostic_kind::error) last = &l;
    py::object code = py::none(), reason = py::none();
    std::string line = std::string("[") + operation + "] failed";
    std::string op = operation;
    if (last) {
        line = last->line;
        op = last->operation;
        if (!last->code.empty()) code = py::str(last->code);
        if (!last->reason.empty()) reason = py::str(last->reason);
    }
    // The class follows the errno: a missing file is also a FileNotFoundError.
    py::object e = side().make_error(line, code, op, reason);
    PyErr_SetObject(py::type::of(e).ptr(), e.ptr());
    throw py::error_already_set();
}

}  // namespace verdanta_python
