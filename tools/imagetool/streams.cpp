#include "streams.hpp"

#include <atomic>
#include <iostream>
#include <string>

#include "verdanta/diagnostics.hpp"

namespace imagetool {

namespace {

std::atomic<bool> quiet{false};

}  // namespace

std::ostream& results() { return std::cout; }

void route_streams() {
    verdanta::set_diagnostic_sink([](const verdanta::diagnostic& d) {
        // Warnings were notes once, and stay quiet with them; those that the
        // standard streams never showed stay unshown.
        if (!d.on_streams || (d.kind != verdanta::diagnostic_kind::error && quiet)) return;
        // A begun line cut short by an error still ends here, so that every
        // line on standard error stays whole.
        std::cerr << verdanta::diagnostic_line(d) << std::endl;
    });
}

void set_quiet(bool q) { quiet = q; }

}  // namespace imagetool
