#include "streams.hpp"

#include <atomic>
#include <iostream>
#include <string>

#include "verdanta/diagnostics.hpp"

namespace imagetool {

namespace {

std::atomic<bool> quiet{false};
bool results_on_error = false;

// The file that the library's lines are about, and who speaks of it.
thread_local std::string_view speaker;
thread_local const std::string* subject = nullptr;

}  // namespace

std::ostream& results() { return results_on_error ? std::cerr : std::cout; }

void results_to_standard_error() { results_on_error = true; }

void route_streams() {
    verdanta::set_diagnostic_sink([](const verdanta::diagnostic& d) {
        // Warnings were notes once, and stay quiet with them; those that the
        // standard streams never showed stay unshown.
        if (!d.on_streams || (d.kind != verdanta::diagnostic_kind::error && quiet)) return;
        if (d.kind != verdanta::diagnostic_kind::error || !subject) {
            // A begun line cut short by an error still ends here, so that
            // every line on standard error stays whole.
            std::cerr << verdanta::diagnostic_line(d) << std::endl;
            return;
        }
        std::cerr << speaker << ": " << *subject << ": " << d.text;
        if (!d.reason.empty()) std::cerr << ": " << d.reason;
        std::cerr << std::endl;
    });
}

void set_quiet(bool q) { quiet = q; }

speaking_of::speaking_of(std::string_view who, const std::string& file) : saved_who_(speaker), saved_file_(subject) {
    speaker = who;
    subject = &file;
}

speaking_of::~speaking_of() {
    speaker = saved_who_;
    subject = saved_file_;
}

}  // namespace imagetool
