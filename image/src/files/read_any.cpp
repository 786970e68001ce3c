// One reader for TIFF, BMP and PGM files, chosen by the first bytes. The
// source is opened once: the chosen reader reads it from its start again.
#include <istream>

#include "diag.hpp"
#include "files/read_driver.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

int verdanta::detail::read_any(image_basic& im, byte_source& source, const std::string& name) {
    constexpr diag log("file_read");
    if (!source.is_open()) {
        log.error(diagnostic_code::open_failed, system_reason{source.error_number()}, "Error opening ", name);
        return -1;
    }
    // Four bytes though two decide: shorter sources are refused here whatever their kind.
    unsigned char head[4];
    if (!source.read_at(0, head, sizeof head)) {
        log.error(source.broken() ? diagnostic_code::read_failed : diagnostic_code::truncated,
                  system_reason{source.error_number()}, "Error reading ", name);
        return -1;
    }
    switch (image_format_of(head)) {
    case image_format::tiff: return read_tiff(im, source, name);
    case image_format::bmp: return read_bitmap(im, source, name);
    case image_format::pgm: return read_pgm(im, source, name);
    case image_format::unknown: break;
    }
    log.error(diagnostic_code::unsupported, name, " format is not supported");
    return -1;
}

int image_basic::file_read(const std::string& file_name) {
    return verdanta::detail::read_any(*this, *verdanta::detail::file_source(file_name), file_name);
}

int image_basic::file_read(const unsigned char* bytes, std::size_t size, const std::string& name) {
    return verdanta::detail::read_any(*this, *verdanta::detail::memory_source({bytes, size}), name);
}

int image_basic::file_read(std::istream& in, const std::string& name) {
    return verdanta::detail::read_any(*this, *verdanta::detail::stream_source(in), name);
}
