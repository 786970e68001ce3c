// Reading and writing pictures for imagetool through the library's own
// readers and writers, with their diagnostic lines passed on. The formats
// are the library's (verdanta/image_format.hpp): nothing here names one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace imagetool {

// Where a picture goes: a file, or standard output ("-"), and in what format.
struct output_target {
    std::string path;  // as the user gave it, without a format prefix
    verdanta::image_format format = verdanta::image_format::unknown;
    verdanta::write_options options;  // JPEG's quality, PNG's zlib level
    bool to_standard_output() const { return path == "-"; }
};

// OUT as the user gave it: "FORMAT:PATH" (a format name or extension such as
// png:, jpg:, tif:) chooses the format, as ImageMagick's prefixes do; else
// `format_option` (--format NAME); else PATH's extension. "-" is standard
// output, which needs a prefix or --format. Throws usage_error when no
// format can be told, or the build does not write it.
output_target output_of(const std::string& out, const std::optional<std::string>& format_option);

// The formats the build writes, as "a.tif, .tiff, .bmp, ..." for messages and help.
std::string written_extensions();

// "TIFF", "BMP", ... by the file's signature; "unknown" otherwise.
std::string format_title(verdanta::image_format format);

// Keeps (true) a TIFF's samples as stored from now on: neither inverted for
// PhotometricInterpretation 0 (white is zero) nor turned by its Orientation.
void set_as_stored(bool as_stored);

// Reads a picture of any format the library reads; "-" reads standard input.
// An 8-bit BMP is read in its palette's colours (the library's reader
// option). A picture is shown as viewers show it: a min-is-white TIFF's
// samples inverted, and a TIFF or JPEG turned to its Orientation (the TIFF
// tag, the JPEG's EXIF tag), unless set_as_stored(true).
// False when the library refused the file (its line says why, naming it).
// `info`, when given, receives what the header said.
bool read_image(image_basic& image, const std::string& path, std::string_view who,
                verdanta::image_info* info = nullptr);

// Writes to standard output, or writes a complete file beside OUT and
// renames it over OUT, so OUT is either the whole new picture or untouched,
// and IN may be OUT. SIGINT, SIGTERM and SIGHUP during the write remove the
// unfinished file before the process ends by the signal. The writer names
// OUT as the user gave it. False when nothing was written.
bool write_image(const image_basic& image, const output_target& out, std::string_view who);

// Looks at the header of a file, or of standard input ("-"), without
// reading its pixels. Nothing when the library refused it (its line says
// why, naming it).
std::optional<verdanta::image_info> probe_image(const std::string& path, std::string_view who);

// The colour mode that read_image gives a picture of this header: the
// library's, except that an 8-bit BMP of a palette that holds a colour reads
// as 24-bit colour (the pixels might use only its grey entries, which the
// header cannot tell).
int displayed_mode(const verdanta::image_info& info);


}  // namespace imagetool
