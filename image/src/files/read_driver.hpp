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
//   void done(const image_basic&);               the line of a successful read
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diag.hpp"
#include "files/limits.hpp"
#include "files/read_target.hpp"
#include "files/row_engine.hpp"
#include "files/source.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

// What a header declares, gathered before the image is touched.
struct picture {
    std::uint32_t width = 0, height = 0;
    int color_mode = 1;
    sample_layout layout = sample_layout::u8;
    bool readable = true;  // false: a colour mode whose samples are not read, so the pixels stay 0
    bool covered = true;   // the rows read write every pixel
    bool forward = true;   // the rows lie in ascending order in the source
};

// A reader's messages: its operation, and how it says that the source ended
// before the picture did: "Error reading <name>" or "Error reading file.",
// under the operation `short_log`.
struct read_words {
    diag log;
    diag short_log;
    bool short_named;
};

template <class Format>
int read_picture(image_basic& im, byte_source& source, const std::string& name, Format& format) {
    const read_words& w = Format::words;
    // The reader's progress line, held here until it is whole or cut short.
    const begun_line progress;
    const auto source_short = [&] {
        // The source ended early, or the system failed a read of it.
        const diagnostic_code code = source.broken() ? diagnostic_code::read_failed : diagnostic_code::truncated;
        if (w.short_named)
            w.short_log.error(code, system_reason{source.error_number()}, "Error reading ", name);
        else
            w.short_log.error(code, system_reason{source.error_number()}, "Error reading file.");
        return -1;
    };
    if (!source.is_open()) {
        w.log.error(diagnostic_code::open_failed, system_reason{source.error_number()}, "Error opening ", name);
        return -1;
    }
    std::optional<picture> p = format.header(source, name);
    if (!p) return -1;
    if (!within_ceiling(w.log, p->width, p->height)) return -1;
    // Nothing is sized until the source has shown that it holds the picture.
    if (source.ok() && !format.holds(source, *p)) source.fail();
    format.sized(*p);
    if (!source.ok()) return source_short();
    read_target target;
    if (!target.prepare(im, p->width, p->height, p->covered)) {
        w.log.error(diagnostic_code::out_of_memory, "Not enough memory for ", p->width, "*", p->height, " pixels");
        return -1;
    }
    if (p->readable) {
        row_reader rows(source, p->layout, p->width, target.data(im), p->forward);
        format.rows(source, *p, rows);
    }
    if (!source.ok()) {
        target.fail(im, p->width, p->height, p->color_mode);
        return source_short();
    }
    target.commit(im, p->width, p->height, p->color_mode);
    format.done(im);
    return 0;
}

// The readers of each format and the one that chooses among them, on any
// source; `name` stands for the source in their messages.
int read_tiff(image_basic& im, byte_source& source, const std::string& name);
int read_bitmap(image_basic& im, byte_source& source, const std::string& name);
int read_pgm(image_basic& im, byte_source& source, const std::string& name);
int read_any(image_basic& im, byte_source& source, const std::string& name);

}  // namespace verdanta::detail
