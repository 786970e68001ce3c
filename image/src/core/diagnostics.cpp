// Routing of the library's lines: the calling thread's innermost guard, else
// the process-wide sink, else the standard streams.
#include "verdanta/diagnostics.hpp"

#include <atomic>
#include <iostream>
#include <memory>
#include <utility>

#include "diag.hpp"

namespace verdanta {

using detail::diag_route;
using place = diag_route::place;

namespace {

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

// The default: today's bytes on today's streams, flushed after every piece.
void write_streams(const diagnostic& d) {
    std::ostream& os = d.kind == diagnostic_kind::error ? std::cerr : std::cout;
    std::string s = diagnostic_line(d);
    if (d.ended) s += '\n';
    os.write(s.data(), static_cast<std::streamsize>(s.size()));
    os.flush();
}

}  // namespace

// One thread's routing state; a friend of the guard.
struct diagnostic_route {
    scoped_diagnostic_sink* top = nullptr;  // innermost guard of this thread
    diag_route lent;                       // a caller's route while working for it
    // While a sink runs on this thread, its own lines go one sink outward.
    bool inside = false;
    diag_route cursor;
    // A line begun for a program's sink and not yet completed.
    bool open = false;
    diag_route owner;
    std::string open_operation, open_text;
    std::string last_operation;  // names a size line without a begun line

    ~diagnostic_route() { close_open(); }

    static diagnostic_route& here() {
        thread_local diagnostic_route state;
        return state;
    }

    diag_route current() const {
        if (inside) return cursor;
        if (top) return {place::guard, top};
        if (lent.where != place::none) return lent;
        return {place::process, nullptr};
    }

    static diag_route outward(const diag_route& r) {
        if (r.where == place::guard) return r.guard->outer_ ? diag_route{place::guard, r.guard->outer_} : diag_route{place::process, nullptr};
        return {place::streams, nullptr};
    }

    static bool reaches_streams(const diag_route& r) {
        switch (r.where) {
        case place::guard: return !r.guard->sink_;
        case place::process: return !process().set.load(std::memory_order_acquire);
        default: return true;
        }
    }

    void deliver(const diag_route& r, const diagnostic& d) {
        struct inside_sink {
            diagnostic_route& s;
            bool inside;
            diag_route cursor;
            inside_sink(diagnostic_route& state, diag_route next) : s(state), inside(state.inside), cursor(state.cursor) {
                s.inside = true;
                s.cursor = next;
            }
            ~inside_sink() { s.inside = inside, s.cursor = cursor; }
        };
        if (r.where == place::guard && r.guard->sink_) {
            const std::lock_guard lock(r.guard->calls_);
            const inside_sink in(*this, outward(r));
            r.guard->sink_(d);
        } else if (r.where == place::process) {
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

    // Hands a begun line, cut short, to the sink it was begun under.
    void close_open() {
        if (!open) return;
        open = false;
        const std::string operation = std::move(open_operation), text = std::move(open_text);
        deliver(owner, {operation, diagnostic_kind::note, text, true, false});
    }

    void name(std::string_view operation) {
        last_operation.assign("image_basic::");
        last_operation += operation;
    }
};

std::string diagnostic_line(const diagnostic& d) {
    std::string s;
    s.reserve(d.operation.size() + d.text.size() + 3);
    if (d.prefixed) s.append("[").append(d.operation).append("] ");
    s += d.text;
    return s;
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

scoped_diagnostic_sink::scoped_diagnostic_sink(diagnostic_sink sink) : sink_(std::move(sink)) {
    diagnostic_route& s = diagnostic_route::here();
    s.close_open();
    outer_ = s.top;
    s.top = this;
}

scoped_diagnostic_sink::~scoped_diagnostic_sink() {
    diagnostic_route& s = diagnostic_route::here();
    s.close_open();
    // Guards that end out of order are unlinked where they stand.
    for (scoped_diagnostic_sink** at = &s.top; *at; at = &(*at)->outer_) {
        if (*at == this) {
            *at = outer_;
            break;
        }
    }
}

void send_diagnostic(const diagnostic& line) {
    diagnostic_route& s = diagnostic_route::here();
    s.close_open();
    s.deliver(s.current(), line);
}

namespace detail {

void diag_line(std::string_view operation, diagnostic_kind kind, std::string text) {
    diagnostic_route& s = diagnostic_route::here();
    s.close_open();
    s.name(operation);
    const std::string name = s.last_operation;
    s.deliver(s.current(), {name, kind, text});
}

void diag_begin(std::string_view operation, std::string text) {
    diagnostic_route& s = diagnostic_route::here();
    s.close_open();
    s.name(operation);
    const diag_route r = s.current();
    if (diagnostic_route::reaches_streams(r)) {
        const std::string name = s.last_operation;
        s.deliver(r, {name, diagnostic_kind::note, text, true, false});
        return;
    }
    s.open = true;
    s.owner = r;
    s.open_operation = s.last_operation;
    s.open_text = std::move(text);
}

void diag_finish(std::string text) {
    diagnostic_route& s = diagnostic_route::here();
    if (s.open) {
        s.open = false;
        const std::string operation = std::move(s.open_operation), line = std::move(s.open_text) + text;
        s.deliver(s.owner, {operation, diagnostic_kind::note, line, true, true});
        return;
    }
    const std::string name = s.last_operation;
    s.deliver(s.current(), {name, diagnostic_kind::note, text, false, true});
}

void diag_piece(std::string text) {
    diagnostic_route& s = diagnostic_route::here();
    if (s.open) {
        s.open_text += text;
        return;
    }
    const std::string name = s.last_operation;
    s.deliver(s.current(), {name, diagnostic_kind::note, text, false, false});
}

diag_route diag_route::of_this_thread() { return diagnostic_route::here().current(); }

diag_lent::diag_lent(diag_route route) {
    diagnostic_route& s = diagnostic_route::here();
    saved_ = s.lent;
    s.lent = route;
}

diag_lent::~diag_lent() {
    diagnostic_route& s = diagnostic_route::here();
    s.close_open();
    s.lent = saved_;
}

}  // namespace detail

}  // namespace verdanta
