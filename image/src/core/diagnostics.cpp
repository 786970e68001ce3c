// Routing of the library's lines: the calling thread's innermost guard, else
// the process-wide sink, else the standard streams. Lines arrive whole; the
// one line that is built in two steps, a reader's progress line, is held by
// the read in progress (begun_line) until it is whole or cut short.
#include "verdanta/diagnostics.hpp"

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/thread_ceiling.hpp"
#include "diag.hpp"

namespace verdanta {

struct scoped_diagnostic_sink::state {
    diagnostic_sink sink;
    state* outer = nullptr;
    std::mutex calls;  // one call at a time, from the thread and its pool helpers
};

namespace {

using guard = scoped_diagnostic_sink::state;

struct process_route {
    std::mutex swap;  // guards `sink`
    std::shared_ptr<const diagnostic_sink> sink;
    std::atomic<bool> set{false};
    std::mutex calls;  // one call at a time
};

// Never destroyed: lines may still be written while statics are torn down.
process_route& process() {
    static auto* p = new process_route;
    return *p;
}

std::shared_ptr<const diagnostic_sink> process_sink() {
    process_route& p = process();
    if (!p.set.load(std::memory_order_acquire)) return nullptr;
    const std::lock_guard lock(p.swap);
    return p.sink;
}

// The default: today's bytes on today's streams, flushed after every line.
void write_line(std::ostream& os, const diagnostic& d) {
    if (!d.on_streams) return;
    std::string s = diagnostic_line(d);
    if (d.ended) s += '\n';
    os.write(s.data(), static_cast<std::streamsize>(s.size()));
    os.flush();
}

void write_streams(const diagnostic& d) { write_line(d.kind == diagnostic_kind::error ? std::cerr : std::cout, d); }

// Where a line goes: a guard (whose sink may be empty: the streams), the
// process-wide sink, or the streams.
struct route {
    enum class place : unsigned char { guard, process, streams };
    place where = place::process;
    guard* to = nullptr;
};

// One thread's lines.
struct thread_lines {
    guard* top = nullptr;        // innermost guard of this thread
    bool lent = false;           // working for a caller (a pool thread)
    route caller;                // the caller's route then
    bool inside = false;         // a sink runs on this thread...
    route cursor;                // ...and its own lines go here, one sink outward
    detail::begun_line* begun = nullptr;
    diagnostic_failure last;

    static thread_lines& here() {
        thread_local thread_lines lines;
        return lines;
    }

    route current() const {
        if (inside) return cursor;
        if (top) return {route::place::guard, top};
        if (lent) return caller;
        return {};
    }

    static route outward(const route& r) {
        if (r.where == route::place::guard)
            return r.to->outer ? route{route::place::guard, r.to->outer} : route{route::place::process, nullptr};
        return {route::place::streams, nullptr};
    }

    void deliver(const route& r, const diagnostic& d) {
        if (d.kind == diagnostic_kind::error) last = {d.code, diagnostic_line(d), std::string(d.reason)};
        struct inside_sink {
            thread_lines& s;
            bool inside;
            route cursor;
            inside_sink(thread_lines& lines, route next) : s(lines), inside(lines.inside), cursor(lines.cursor) {
                s.inside = true;
                s.cursor = next;
            }
            ~inside_sink() { s.inside = inside, s.cursor = cursor; }
        };
        if (r.where == route::place::guard && r.to->sink) {
            const std::lock_guard lock(r.to->calls);
            const inside_sink in(*this, outward(r));
            r.to->sink(d);
        } else if (r.where == route::place::process) {
            if (const auto sink = process_sink()) {
                const std::lock_guard lock(process().calls);
                const inside_sink in(*this, outward(r));
                (*sink)(d);
            } else {
                write_streams(d);
            }
        } else {
            write_streams(d);
        }
    }

    // Hands a begun line, cut short, to the sink.
    void cut_begun() {
        if (!begun || begun->operation.empty()) return;
        const std::string operation = "image_basic::" + std::string(begun->operation);
        const std::string text = std::move(begun->text);
        begun->operation = {};
        begun->text.clear();
        deliver(current(), {operation, diagnostic_kind::note, text, true, false});
    }
};

}  // namespace

const char* diagnostic_code_name(diagnostic_code code) {
    switch (code) {
    case diagnostic_code::none: return "none";
    case diagnostic_code::open_failed: return "open_failed";
    case diagnostic_code::read_failed: return "read_failed";
    case diagnostic_code::truncated: return "truncated";
    case diagnostic_code::unsupported: return "unsupported";
    case diagnostic_code::malformed: return "malformed";
    case diagnostic_code::too_large: return "too_large";
    case diagnostic_code::out_of_memory: return "out_of_memory";
    case diagnostic_code::write_failed: return "write_failed";
    case diagnostic_code::invalid_argument: return "invalid_argument";
    case diagnostic_code::ignored: return "ignored";
    case diagnostic_code::read_as_stored: return "read_as_stored";
    }
    return "?";
}

std::string diagnostic_line(const diagnostic& d) {
    std::string s;
    s.reserve(d.operation.size() + d.text.size() + 3);
    if (d.prefixed) s.append("[").append(d.operation).append("] ");
    s += d.text;
    return s;
}

kept_diagnostic::kept_diagnostic(const diagnostic& d)
    : operation(d.operation), kind(d.kind), text(d.text), prefixed(d.prefixed), ended(d.ended), code(d.code),
      reason(d.reason), on_streams(d.on_streams) {}

diagnostic kept_diagnostic::view() const { return {operation, kind, text, prefixed, ended, code, reason, on_streams}; }

std::string kept_diagnostic::line() const { return diagnostic_line(view()); }

diagnostic_sink discard_diagnostics() {
    return [](const diagnostic&) {};
}

diagnostic_sink diagnostics_to_stderr() {
    return [](const diagnostic& d) { write_line(std::cerr, d); };
}

diagnostic_sink collect_diagnostics(std::vector<kept_diagnostic>& into) {
    return [&into](const diagnostic& d) { into.emplace_back(d); };
}

void set_diagnostic_sink(diagnostic_sink sink) {
    process_route& p = process();
    std::shared_ptr<const diagnostic_sink> next;
    if (sink) next = std::make_shared<const diagnostic_sink>(std::move(sink));
    const std::lock_guard lock(p.swap);
    p.sink.swap(next);
    p.set.store(p.sink != nullptr, std::memory_order_release);
    // The old sink is released after the lock, outside any call to it.
}

scoped_diagnostic_sink::scoped_diagnostic_sink(diagnostic_sink sink) : state_(std::make_unique<state>()) {
    thread_lines& s = thread_lines::here();
    state_->sink = std::move(sink);
    state_->outer = s.top;
    s.top = state_.get();
}

scoped_diagnostic_sink::~scoped_diagnostic_sink() {
    thread_lines& s = thread_lines::here();
    // Guards that end out of order are unlinked where they stand.
    for (guard** at = &s.top; *at; at = &(*at)->outer) {
        if (*at == state_.get()) {
            *at = state_->outer;
            break;
        }
    }
}

void send_diagnostic(const diagnostic& line) {
    thread_lines& s = thread_lines::here();
    s.cut_begun();
    s.deliver(s.current(), line);
}

diagnostic_failure last_failure() { return thread_lines::here().last; }

namespace detail {

void send_line(line_out line) {
    thread_lines& s = thread_lines::here();
    s.cut_begun();
    const std::string operation = "image_basic::" + std::string(line.operation);
    // std::strerror may share its buffer between threads; this does not.
    const std::string reason = line.reason != 0 ? std::generic_category().message(line.reason) : std::string();
    s.deliver(s.current(), {operation, line.kind, line.text, line.prefixed, line.ended, line.code, reason,
                            line.on_streams});
}

void diag::begin_text(std::string text) const {
    thread_lines& s = thread_lines::here();
    if (!s.begun) return send_line({op_, diagnostic_kind::note, diagnostic_code::none, std::move(text), 0, true, false});
    s.cut_begun();
    s.begun->operation = op_;
    s.begun->text = std::move(text);
}

void diag::finish_text(std::string text, bool ended) const {
    thread_lines& s = thread_lines::here();
    if (s.begun && !s.begun->operation.empty()) {
        const std::string operation = "image_basic::" + std::string(s.begun->operation);
        const std::string whole = std::move(s.begun->text) + text;
        s.begun->operation = {};
        s.begun->text.clear();
        return s.deliver(s.current(), {operation, diagnostic_kind::note, whole, true, ended});
    }
    send_line({op_, diagnostic_kind::note, diagnostic_code::none, std::move(text), 0, false, ended});
}

begun_line::begun_line() {
    thread_lines& s = thread_lines::here();
    outer_ = s.begun;
    s.begun = this;
}

begun_line::~begun_line() {
    thread_lines& s = thread_lines::here();
    s.cut_begun();
    s.begun = outer_;
}

caller_context caller_context::of_this_thread() {
    const route r = thread_lines::here().current();
    return {static_cast<int>(r.where), r.to, thread_pixel_ceiling()};
}

namespace {

caller_context context_of(const thread_lines& s) {
    if (!s.lent) return {-1, nullptr, thread_pixel_ceiling()};
    return {static_cast<int>(s.caller.where), s.caller.to, thread_pixel_ceiling()};
}

void take_context(thread_lines& s, const caller_context& c) {
    s.lent = c.place >= 0;
    s.caller = s.lent ? route{static_cast<route::place>(c.place), static_cast<guard*>(const_cast<void*>(c.guard))} : route{};
    set_thread_pixel_ceiling(c.max_pixels);
}

}  // namespace

context_lent::context_lent(const caller_context& context) {
    thread_lines& s = thread_lines::here();
    saved_ = context_of(s);
    take_context(s, context);
}

context_lent::~context_lent() { take_context(thread_lines::here(), saved_); }

}  // namespace detail

}  // namespace verdanta
