// Raw ("P5") PGM files of 8-bit grey pixels. The file stores the top row
// first; the image keeps the bottom row in row 0.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <optional>
#include <string_view>

#include "diag.hpp"
#include "files/format_table.hpp"
#include "files/read_driver.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace {

using verdanta::diagnostic_code;
using verdanta::detail::byte_source;
using verdanta::detail::diag;
using verdanta::detail::picture;
using verdanta::detail::system_reason;

constexpr diag log_read("file_read_pgm");

// Header lines are at most this many characters before their end of line.
constexpr std::size_t max_line = 255;
// And the header at most this many bytes, so that a pipe that sends comment
// lines for ever is refused instead of read for ever.
constexpr std::uint64_t max_header = std::uint64_t{1} << 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The format as the read driver (files/read_driver.hpp) takes it.
class pgm_format {
public:
    static constexpr verdanta::detail::read_words words{log_read, log_read, true};

    std::optional<picture> header(byte_source& in, const std::string& name) {
        if (!next_line(in)) {
            log_read.error(why_, system_reason{in.error_number()}, "Error reading ", name);
            return std::nullopt;
        }
        if (verdanta::image_format_of({reinterpret_cast<const unsigned char*>(line_.data()), line_.size()}) !=
            verdanta::image_format::pgm) {
            log_read.error(diagnostic_code::unsupported, name, "is not a raw pgm file");
            return std::nullopt;
        }
        log_read.begin(name, "... ");
        int numbers[3] = {};
        if (!read_numbers(in, name, numbers)) return std::nullopt;
        if (numbers[2] > 255) {
            log_read.error(diagnostic_code::malformed, "Maximum value of ", name, "should be 0-255");
            return std::nullopt;
        }
        // The rows follow the header line, top row first.
        return picture{static_cast<std::uint32_t>(numbers[0]), static_cast<std::uint32_t>(numbers[1])};
    }

    bool holds(byte_source& in, picture& p) {
        end_ = at_ + std::uint64_t{p.width} * p.height;
        return in.reaches(end_);
    }
    void sized(const picture&) {}
    void rows(byte_source&, const picture& p, verdanta::detail::row_reader& rows) {
        if (p.width != 0 && p.height != 0) rows.read({at_, p.width, p.height, p.height - 1, false});
    }
    void done(const picture& p) { log_read.finish(p.width, "*", p.height, " 8bpp"); }
    std::uint64_t end() const { return end_; }

private:
    // The next header line without its end of line; false when it cannot be
    // read, also when it is longer than max_line or begins past max_header.
    // A last line may end with the source instead.
    bool next_line(byte_source& in) {
        why_ = diagnostic_code::malformed;
        if (at_ > max_header) return false;
        std::size_t got = 0;
        if (in.streamed()) {
            // A byte at a time: the pixels that follow the last header line,
            // and a picture after them, stay in the stream.
            while (got < sizeof buffer_ && in.read_some(at_ + got, reinterpret_cast<unsigned char*>(buffer_) + got, 1) == 1)
                if (buffer_[got++] == '\n') break;
        } else {
            got = in.read_some(at_, reinterpret_cast<unsigned char*>(buffer_), sizeof buffer_);
        }
        if (got == 0) {
            why_ = in.broken() ? diagnostic_code::read_failed : diagnostic_code::truncated;
            return false;
        }
        const void* end = std::memchr(buffer_, '\n', got);
        const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer_) : got;
        if (!end && got > max_line) return false;
        line_ = std::string_view(buffer_, length);
        at_ += end ? length + 1 : length;
        return true;
    }

    // Width, height and maximum value: runs of digits anywhere after "P5",
    // on this line or later ones; lines that begin with '#' are comments.
    bool read_numbers(byte_source& in, const std::string& name, int (&numbers)[3]) {
        std::size_t cursor = 2;
        for (int found = 0; found < 3;) {
            if (cursor >= line_.size() || line_[0] == '#') {
                if (!next_line(in)) {
                    log_read.error(why_, system_reason{in.error_number()}, "Error reading ", name);
                    return false;
                }
                cursor = 0;
                continue;
            }
            while (cursor < line_.size() && !is_digit(line_[cursor])) ++cursor;
            if (cursor == line_.size()) continue;
            long long value = 0;
            for (; cursor < line_.size() && is_digit(line_[cursor]); ++cursor) {
                value = value * 10 + (line_[cursor] - '0');
                if (value > INT_MAX) {
                    log_read.error(diagnostic_code::malformed, "Number in the header of ", name, " is too large");
                    return false;
                }
            }
            numbers[found++] = static_cast<int>(value);
        }
        return true;
    }

    char buffer_[max_line + 1];
    std::string_view line_;
    std::uint64_t at_ = 0;  // where the next line begins, and after the header the first pixel row
    std::uint64_t end_ = 0;  // right after the last pixel row
    // Why next_line failed: the source ended or broke, or the line or header was too long.
    diagnostic_code why_ = diagnostic_code::truncated;
};

}  // namespace

int verdanta::detail::read_pgm(read_target& target, byte_source& source, const std::string& name) {
    pgm_format format;
    return read_picture(target, source, name, format);
}

std::optional<verdanta::image_info> verdanta::detail::probe_pgm(byte_source& source, const std::string& name) {
    pgm_format format;
    return probe_picture(source, name, format, [](image_info& info) { info.format = image_format::pgm; });
}

int image_basic::file_read_pgm(const std::string& file_name) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_pgm(target, *verdanta::detail::file_source(file_name), file_name);
}

int image_basic::file_read_pgm(const unsigned char* bytes, std::size_t size, const std::string& name) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_pgm(target, *verdanta::detail::memory_source({bytes, size}), name);
}

int image_basic::file_read_pgm(std::istream& in, const std::string& name) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_pgm(target, *verdanta::detail::stream_source(in), name);
}
