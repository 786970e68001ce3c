// The one sequence of every writer: accept the picture (colour mode, size),
// refuse a picture without pixels, open, write the bytes, finish (a full disk
// shows itself there), note. A format supplies what differs, as a class with:
//
//   static constexpr diag log;                        its operation, for every line
//   bool accepts(const image_basic&, const write_options&);
//       false after its own refusal line: a colour mode or a size that the
//       format cannot hold. Nothing is opened before this passes.
//   bool body(std::ostream&, const image_basic&, const write_options&);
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

namespace verdanta::detail {

template <class Format>
int write_picture(const image_basic& im, file_output& output, const std::string& name, Format& format,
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
