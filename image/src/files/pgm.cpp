// Raw ("P5") PGM files of 8-bit grey pixels. The file stores the top row
// first; the image keeps the bottom row in row 0.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <vector>

#include "diag.hpp"
#include "files/byte_order.hpp"
#include "files/limits.hpp"
#include "files/pixel_rows.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::chunk_bytes;
using verdanta::detail::diag;

// Header lines are at most this many characters before their end of line.
constexpr std::streamsize max_line = 255;

// One header line without its end of line; false when it cannot be read,
// also when it is longer than max_line.
bool read_line(std::ifstream& file, char (&buffer)[max_line + 1], std::string_view& line) {
    if (!file.getline(buffer, sizeof buffer)) return false;
    // gcount counts the end of line too unless the file ended first.
    const std::streamsize length = file.eof() ? file.gcount() : file.gcount() - 1;
    line = std::string_view(buffer, static_cast<std::size_t>(length));
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int image_basic::file_read_pgm(const std::string& file_name) {
    constexpr diag log("file_read_pgm");
    std::ifstream file(file_name, std::ios::binary);
    if (!file.is_open()) {
        log.error("Error opening ", file_name);
        return -1;
    }
    char buffer[max_line + 1];
    std::string_view line;
    if (!read_line(file, buffer, line)) {
        log.error("Error reading ", file_name);
        return -1;
    }
    if (line.size() < 2 || line[0] != 'P' || line[1] != '5') {
        log.error(file_name, "is not a raw pgm file");
        return -1;
    }
    log.begin(file_name, "... ");

    // Width, height and maximum value: runs of digits anywhere after "P5",
    // on this line or later ones; lines that begin with '#' are comments.
    int numbers[3] = {};
    std::size_t cursor = 2;
    for (int found = 0; found < 3;) {
        if (cursor >= line.size() || line[0] == '#') {
            if (!read_line(file, buffer, line)) {
                log.error("Error reading ", file_name);
                return -1;
            }
            cursor = 0;
            continue;
        }
        while (cursor < line.size() && !is_digit(line[cursor])) ++cursor;
        if (cursor == line.size()) continue;
        long long value = 0;
        for (; cursor < line.size() && is_digit(line[cursor]); ++cursor) {
            value = value * 10 + (line[cursor] - '0');
            if (value > INT_MAX) {
                log.error("Number in the header of ", file_name, " is too large");
                return -1;
            }
        }
        numbers[found++] = static_cast<int>(value);
    }
    const int maximum = numbers[2];
    if (maximum > 255) {
        log.error("Maximum value of ", file_name, "should be 0-255");
        return -1;
    }
    const auto w = static_cast<std::uint32_t>(numbers[0]), h = static_cast<std::uint32_t>(numbers[1]);
    if (!verdanta::detail::pixel_count_allowed(w, h)) {
        log.error("Image size ", w, "*", h, " exceeds the limit of ", verdanta::detail::max_pixels, " pixels");
        return -1;
    }

    if (!verdanta::detail::size_for_picture(*this, w, h, 1)) {
        log.error("Not enough memory for ", w, "*", h, " pixels");
        return -1;
    }
    // Rows are read a band at a time; the first row in the file is the top of
    // the picture, image row h - 1. Rows of no bytes need nothing from the
    // file, even when it has ended.
    std::uint32_t r = 0;  // rows of the file read so far
    const bool stream = verdanta::detail::stream_pixels(w, h);
    if (w > 0 && h > 0) {
        const auto band_rows =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(1, chunk_bytes / w), h));
        std::vector<unsigned char> band(static_cast<std::size_t>(band_rows) * w);
        while (r < h) {
            const std::uint32_t rows = std::min(band_rows, h - r);
            if (!file.read(reinterpret_cast<char*>(band.data()), static_cast<std::streamsize>(rows) * w)) break;
            // The band's last row is the lowest image row: widening from it
            // upwards writes the image storage in ascending order.
            int* dst = pixels.data() + static_cast<std::size_t>(h - r - rows) * w;
            for (std::uint32_t i = rows; i-- > 0; dst += w)
                verdanta::detail::load_u8_run(band.data() + static_cast<std::size_t>(i) * w, w, dst, stream);
            r += rows;
        }
        verdanta::detail::store_fence();
    }
    if (!file) {
        std::fill(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{h - r} * w), 0);
        log.error("Error reading ", file_name);
        return -1;
    }
    diag::finish(w, "*", h, " 8bpp");
    return 0;
}
