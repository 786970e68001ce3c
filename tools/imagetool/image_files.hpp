// Reading and writing pictures for imagetool through the library's own
// readers and writers, with their diagnostic lines passed on.
#pragma once

#include <string>
#include <string_view>

#include "verdanta/image_basic.hpp"

namespace imagetool {

enum class file_kind { tiff, bmp };

// The format that OUT's extension asks for (.tif, .tiff, .bmp, in any case);
// throws usage_error for any other name.
file_kind output_kind(const std::string& path);

// "TIFF", "BMP" or "PGM" by the file's first two bytes, as the library's
// reader chooses; "unknown" otherwise.
std::string format_name(const std::string& path);

// Reads any format of the library. An 8-bit BMP keeps its palette's meaning,
// which the library's reader leaves aside (it stores the indices): a grey
// palette gives 8-bit grey values, any other one a 24-bit colour picture.
// False when the library refused the file (its own line says why, and a
// line of the tool's adds that a 1- or 4-bit BMP is a palette picture), or
// when some pixel lies beyond the palette (one line of the tool's). "who"
// starts the tool's lines ("imagetool convert").
bool read_image(image_basic& image, const std::string& path, std::string_view who);

// Writes a complete file beside OUT and renames it over OUT, so OUT is either
// the whole new picture or untouched, and IN may be OUT. SIGINT, SIGTERM and
// SIGHUP during the write remove the unfinished file before the process ends
// by the signal. The writer's lines are passed on as if it had written OUT
// itself. False when nothing was written.
bool write_image(const image_basic& image, const std::string& path, file_kind kind, std::string_view who);

}  // namespace imagetool
