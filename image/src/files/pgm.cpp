// Raw ("P5") PGM files of 8-bit grey pixels. The file stores the top row
// first; the image keeps the bottom row in row 0.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>

#include "diag.hpp"
#include "files/limits.hpp"
#include "files/read_target.hpp"
#include "files/row_engine.hpp"
#include "verdanta/image_basic.hpp"

namespace {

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

    // The rows follow the header line, top row first. Nothing is sized
    // until the file has shown that it holds them all.
    const std::uint64_t needed = std::uint64_t{w} * h;
    std::uint64_t data_offset = 0;
    if (needed > 0) {
        const std::streamoff here = file.tellg();
        const std::optional<std::uint64_t> size = verdanta::detail::file_size(file);
        if (here < 0 || !size || static_cast<std::uint64_t>(here) + needed > *size) {
            log.error("Error reading ", file_name);
            return -1;
        }
        data_offset = static_cast<std::uint64_t>(here);
    }
    verdanta::detail::read_target target;
    if (!target.prepare(*this, w, h, true)) {
        log.error("Not enough memory for ", w, "*", h, " pixels");
        return -1;
    }
    if (needed > 0)
        verdanta::detail::row_reader(file, verdanta::detail::sample_layout::u8, w, target.data(*this))
            .read({data_offset, w, h, h - 1, false});
    if (!file) {
        target.fail(*this, w, h, 1);
        log.error("Error reading ", file_name);
        return -1;
    }
    target.commit(*this, w, h, 1);
    diag::finish(w, "*", h, " 8bpp");
    return 0;
}
