// The one sequence of every writer: accept the picture (colour mode, size),
// refuse a picture without pixels, open, write the bytes, finish (a full disk
// shows itself there), note. A format supplies what differs, as a class with:
//
//   static constexpr diag log;                        its operation, for every line
//   bool accepts(const written_picture&, const write_options&);
//       false after its own refusal line: a colour mode or a size that the
//       format cannot hold. Nothing is opened before this passes.
//   bool body(std::ostream&, const written_picture&, const write_options&);
//       writes the file's bytes. Failed writes show in the stream's state,
//       which the driver tests once; false after a line of its own (a codec
//       library that gave up), and the driver adds nothing.
#pragma once

#include <ostream>
#include <string>

#include "diag.hpp"
#include "files/output.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"
#include "verdanta/image_view.hpp"

namespace verdanta::detail {

// What a writer writes, from an image_basic or a typed view alike.
struct written_picture {
    std::uint32_t width = 0, height = 0;
    int color_mode = 1;  // as image_basic's: 1 8-bit grey, 2 16-bit grey, 3 colour
    bool deep = false;   // colour of 16 bits a sample (a typed view's)
    // The rows, row 0 the picture's bottom row: image_basic's ints, cut to
    // the mode's bits as they are written, or typed samples as they are.
    image_view rows;

    bool empty() const { return width == 0 || height == 0; }
    bool typed() const { return rows.type() != sample_type::i32; }
};

// An image_basic as the writers take it. An image whose pixels do not
// match its size (made so by hand) gets no rows: every writer refuses its
// size or mode before it would read them.
inline written_picture written(const image_basic& im) {
    const bool whole = im.pixels.size() == std::size_t{im.width} * im.height;
    return {im.width, im.height, im.color_mode, false, whole ? view_of(im) : image_view()};
}

template <class Format>
int write_picture(const written_picture& im, file_output& output, const std::string& name, Format& format,
                  const write_options& options) {
    const diag& log = Format::log;
    if (!format.accepts(im, options)) return -1;
    // Readers refuse a file without pixels: writing one would report success
    // for a file that cannot be read back.
    if (im.empty()) {
        log.error(diagnostic_code::invalid_argument, "Image size ", im.width, "*", im.height, " has no pixels");
        return -1;
    }
    std::ostream* out = output.open();
    if (!out) {
        log.error(diagnostic_code::open_failed, system_reason{output.error_number()}, "Error opening ", name);
        return -1;
    }
    const bool written = format.body(*out, im, options);
    if (!output.finish() || !written) {
        if (written) log.error(diagnostic_code::write_failed, system_reason{output.error_number()}, "Error writing ", name);
        return -1;
    }
    log.note(name);
    return 0;
}

}  // namespace verdanta::detail
