// The one sequence of every reader: open, header (signature included),
// pixel ceiling, does the source hold the picture, prepare the storage, read
// the rows, fail or commit. A format supplies what differs, as a class with:
//
//   static constexpr read_words words;           its message table
//   std::optional<picture> header(byte_source&, const std::string& name);
//       the picture that the header declares; nothing after the header's own
//       refusal line. A read that fails on the way leaves the source failed
//       and the header need not be refused: the driver reports it. A
//       progress line begun here (diag::begin) is held by the driver until
//       diag::finish completes it or another line cuts it short.
//   bool holds(byte_source&, picture&);          every row that is read lies in the source
//       (it may learn that the rows lie in order, p.forward)
//   void sized(const picture&);                  a line due once the size is known, read or not
//   void rows(byte_source&, const picture&, row_reader&);  reads the rows, by their places
//   void done(const picture&);                   the line of a successful read
// and, where the format has them:
//   bool settle(read_target&, picture&);         after the rows: turns what was read into
//       pixels (a palette's colours), may change p.color_mode; false after its own line
//   std::uint64_t end();                         after a successful read: the offset right
//       after the picture's last byte, where a stream is left
//
// A format whose rows come out of a decoder (PNG, JPEG) cannot prove `holds`
// before it decodes. It has, instead of holds() and rows():
//   bool decode(byte_source&, const picture&, const writable_image_view& rows);
//       writes every row of the picture into `rows` (row 0 the bottom; int
//       samples for an image_basic, else the file's own samples as
//       read_target says). False when it fails: with the source failed when
//       the source ended before the picture did (the driver then says so),
//       otherwise after its own refusal line. The image is then left as
//       after any failed read (read_target).
// Its header is still read and checked against the ceiling first, and its
// working memory beside the pixels is the decoder's own to bound.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "diag.hpp"
#include "files/limits.hpp"
#include "files/read_target.hpp"
#include "files/row_engine.hpp"
#include "files/source.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace verdanta::detail {

// A reader's messages: its operation, and how it says that the source ended
// before the picture did: "Error reading <name>" or "Error reading file.",
// under the operation `short_log`.
struct read_words {
    diag log;
    diag short_log;
    bool short_named;
};

template <class Format>
concept row_decoder = requires(Format& f, byte_source& s, const picture& p, const writable_image_view& rows) {
    { f.decode(s, p, rows) } -> std::same_as<bool>;
};

// The line of a source that ended before the picture did, or whose read
// the system failed; -1.
inline int source_short(const read_words& w, const byte_source& source, const std::string& name) {
    const diagnostic_code code = source.broken() ? diagnostic_code::read_failed : diagnostic_code::truncated;
    if (w.short_named)
        w.short_log.error(code, system_reason{source.error_number()}, "Error reading ", name);
    else
        w.short_log.error(code, system_reason{source.error_number()}, "Error reading file.");
    return -1;
}

inline int source_closed(const read_words& w, const byte_source& source, const std::string& name) {
    w.log.error(diagnostic_code::open_failed, system_reason{source.error_number()}, "Error opening ", name);
    return -1;
}

template <class Format>
int read_picture(read_target& target, byte_source& source, const std::string& name, Format& format) {
    const read_words& w = Format::words;
    // The reader's progress line, held here until it is whole or cut short.
    const begun_line progress;
    if (!source.is_open()) return source_closed(w, source, name);
    std::optional<picture> p = format.header(source, name);
    if (!p) return -1;
    if (!within_ceiling(w.log, p->width, p->height)) return -1;
    // Nothing is sized until the source has shown that it holds the picture.
    if constexpr (!row_decoder<Format>)
        if (source.ok() && !format.holds(source, *p)) source.fail();
    format.sized(*p);
    if (!source.ok()) return source_short(w, source, name);
    if (!target.prepare(*p, w.log)) return -1;
    if constexpr (row_decoder<Format>) {
        if (!format.decode(source, *p, target.rows()) && source.ok()) {
            target.fail(*p);
            return -1;
        }
    } else if (p->readable) {
        row_reader rows(source, p->layout, target.rows(), p->forward);
        format.rows(source, *p, rows);
    }
    if (!source.ok()) {
        target.fail(*p);
        return source_short(w, source, name);
    }
    if constexpr (requires { format.settle(target, *p); }) {
        if (!format.settle(target, *p)) {
            target.fail(*p);
            return -1;
        }
    }
    target.commit(*p);
    format.done(*p);
    if constexpr (requires { format.end(); }) source.leave_at(format.end());
    return 0;
}

// A look at the header alone, for image_info_of: the reader's header checks
// and refusals, none of its progress lines, nothing sized or decoded. `complete`
// completes the description from what the header read (the format, and what
// the stored samples are where the colour mode does not tell); it may return
// false instead of nothing, when it refuses the file after its own line or
// the source ended.
template <class Format, class Complete>
std::optional<image_info> probe_picture(byte_source& source, const std::string& name, Format& format,
                                        Complete complete) {
    const read_words& w = Format::words;
    if (!source.is_open()) {
        source_closed(w, source, name);
        return std::nullopt;
    }
    std::optional<picture> p;
    {
        // Progress lines and notes belong to reads; refusals pass on.
        const scoped_diagnostic_sink refusals_only([](const diagnostic& d) {
            if (d.kind == diagnostic_kind::error) send_diagnostic(d);
        });
        p = format.header(source, name);
    }
    if (!p) return std::nullopt;
    if (!source.ok()) {
        source_short(w, source, name);
        return std::nullopt;
    }
    image_info info;
    info.width = p->width;
    info.height = p->height;
    info.color_mode = p->color_mode;
    info.bits_per_sample = p->color_mode == 2 || p->deep ? 16 : 8;
    info.color = p->color_mode == 3 ? color_type::rgb : color_type::grey;
    if constexpr (std::same_as<decltype(complete(info)), bool>) {
        // A description that reads further (PNG's chunks before the pixels)
        // may fail: after its own line, or with the source ended.
        if (!complete(info)) {
            if (!source.ok()) source_short(w, source, name);
            return std::nullopt;
        }
    } else {
        complete(info);
    }
    return info;
}

// The reader that chooses among the formats (files/format_table.hpp) by
// signature, on any source; `name` stands for the source in its messages.
int read_any(read_target& target, byte_source& source, const std::string& name, const read_options& options = {});

}  // namespace verdanta::detail
