#include "streams.hpp"

#include <atomic>
#include <iostream>
#include <string>
#include <string_view>

#include "verdanta/diagnostics.hpp"

namespace imagetool {

namespace {

std::atomic<bool> quiet{false};
bool results_on_error = false;

// The file that the library's lines are about, and who speaks of it.
thread_local std::string_view speaker;
thread_local const std::string* subject = nullptr;

// Whether the library's text names `file` already, where its readers put a
// name: at the start ("a.png is a PNG file: ...", before a blank or a colon)
// or after a blank at the end or before a colon ("Error opening a.pgm",
// "Error decoding a.png: ..."). A name with a dot or a slash is taken after
// any blank, since the PGM reader runs the next word on ("Maximum value of
// a.pgmshould be 0-255"); a bare word such as "is" or "file" only where a
// name stands, so that the words of a message are not taken for it.
bool names(std::string_view text, std::string_view file) {
    if (file.empty()) return false;
    const bool distinctive = file.find_first_of("./") != std::string_view::npos;
    for (std::size_t at = text.find(file); at != std::string_view::npos; at = text.find(file, at + 1)) {
        const std::size_t end = at + file.size();
        const bool last = end == text.size() || text[end] == ':';
        if (at == 0 && (last || text[end] == ' ' || distinctive)) return true;
        if (at > 0 && text[at - 1] == ' ' && (last || distinctive)) return true;
    }
    return false;
}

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
        // The file once: the library's own words where they name it.
        std::cerr << speaker << ": ";
        if (!names(d.text, *subject)) std::cerr << *subject << ": ";
        std::cerr << d.text;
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
