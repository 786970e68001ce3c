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

// The library's reader for any of its formats; false when it refused.
bool read_image(image_basic& image, const std::string& path);

// Writes a complete file beside OUT and renames it over OUT, so OUT is either
// the whole new picture or untouched, and IN may be OUT. The writer's lines
// are passed on as if it had written OUT itself. "who" starts the tool's own
// messages ("imagetool convert"). False when nothing was written.
bool write_image(const image_basic& image, const std::string& path, file_kind kind, std::string_view who);

}  // namespace imagetool
