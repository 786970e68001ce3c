// PNG (libspng) and JPEG (libjpeg-turbo): reader, writer and header probe of
// each, for the format table. A build without a codec (VERDANTA_WITH_PNG or
// VERDANTA_WITH_JPEG off) keeps the functions; each then refuses with one
// line saying that the build leaves the format out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/output.hpp"
#include "files/source.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

// What a header declares, without decoding: the picture's size, the colour
// mode that the reader gives it and the bits of each stored sample (1 to 16).
struct codec_header {
    std::uint32_t width = 0, height = 0;
    int color_mode = 0;
    int bits_per_sample = 0;
};

// Whether this build reads and writes the format.
extern const bool png_built_in;
extern const bool jpeg_built_in;

// Readers, on any source; `name` stands for the source in their lines.
int read_png(image_basic& im, byte_source& source, const std::string& name);
int read_jpeg(image_basic& im, byte_source& source, const std::string& name);

// Header probes: nothing after one error line.
std::optional<codec_header> probe_png(byte_source& source, const std::string& name);
std::optional<codec_header> probe_jpeg(byte_source& source, const std::string& name);

// Writers. PNG: modes 1 (8-bit grey), 2 (16-bit grey) and 3 (8-bit RGB), at
// zlib level `compression` (0-9; -1 for 6). JPEG: modes 1 and 3 at `quality`
// (1-100), 4:2:0 for colour as libjpeg's defaults have it.
int write_png(const image_basic& im, file_output& output, const std::string& name, int compression);
int write_jpeg(const image_basic& im, file_output& output, const std::string& name, int quality);

}  // namespace verdanta::detail
