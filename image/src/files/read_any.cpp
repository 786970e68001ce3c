// file_read and file_write on any format of the table (files/format_table.hpp):
// the reader chosen by signature, the writer by the caller's format. The
// source is opened once: the chosen reader reads it from its start again.
#include <algorithm>
#include <optional>
#include <istream>
#include <ostream>

#include "diag.hpp"
#include "files/format_table.hpp"
#include "files/read_driver.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"
#include "verdanta/typed_image.hpp"

namespace {

using verdanta::detail::diag;
using verdanta::detail::format_row;

// Every write ends here. The table row of the caller's format holds the writer as a function
// pointer, so a format can be listed and still have no writer in this build; both cases give one
// unsupported line and -1.
int write_any(const verdanta::detail::written_picture& im, verdanta::detail::file_output& out, verdanta::image_format format,
              const std::string& name, const verdanta::write_options& options) {
    constexpr diag log("file_write");
    const format_row* row = verdanta::detail::format_row_of(format);
    // With a null row there is no title to read, hence the test inside the message and the word
    // "unknown".
    if (!row || !row->write) {
        log.error(verdanta::diagnostic_code::unsupported, name, ": ", row ? row->title : "unknown", " files are not written by this build");
        return -1;
    }
    return row->write(im, out, name, options);
}

// A typed view as the writers take it: its rows turned bottom row first, its
// shape as a colour mode. Nothing when its samples are ints, which no file
// holds (after one line).
std::optional<verdanta::detail::written_picture> written(const verdanta::image_view& view) {
    constexpr diag log("file_write");
    // Checked before anything else, because the lines below tell only u16 apart and would pass
    // ints on as 8-bit samples.
    if (view.type() == verdanta::sample_type::i32) {
        log.error(verdanta::diagnostic_code::invalid_argument,
                  "int samples are not written: pass 8- or 16-bit samples, or an image_basic");
        return std::nullopt;
    }
    // Three channels give mode 3 whatever their width, so the flag after the mode is what marks
    // 16-bit colour. One channel needs no flag: mode 2 is u16 and mode 1 is u8. A u16 view of
    // three channels becomes mode 3 with true, a u16 view of one channel mode 2 with false.
    const bool colour = view.channels() == 3, wide = view.type() == verdanta::sample_type::u16;
    return verdanta::detail::written_picture{view.width(), view.height(), colour ? 3 : wide ? 2 : 1, colour && wide,
                                             view.flipped()};
}

}  // namespace

// Returns what the chosen reader returns, or -1 after one error line of its own when no reader can
// be called.
int verdanta::detail::read_any(read_target& target, byte_source& source, const std::string& name,
                               const read_options& options) {
    constexpr diag log("file_read");
    if (!source.is_open()) {
        log.error(diagnostic_code::open_failed, system_reason{source.error_number()}, "Error opening ", name);
        return -1;
    }
    // Four bytes though fewer may decide: shorter sources are refused here
    // whatever their kind. A longer signature (PNG's 8 bytes) is looked for
    // among the bytes that there are.
    unsigned char head[16];
    // Bounded twice: by the longest signature of the table and by the size of head, which must not
    // be overrun. Bytes of head past got are uninitialised, so got goes along to the signature
    // check below.
    const std::size_t got = source.read_some(0, head, std::min(sizeof head, longest_signature()));
    // A source of 3 bytes is reported as truncated; broken() singles out the one whose read the
    // system failed.
    if (got < 4) {
        log.error(source.broken() ? diagnostic_code::read_failed : diagnostic_code::truncated,
                  system_reason{source.error_number()}, "Error reading ", name);
        return -1;
    }
    // Bytes that match no signature end as a null row, so one test covers them.
    const format_row* row = format_row_of(image_format_of(head, got));
    if (!row) {
        log.error(diagnostic_code::unsupported, name, " format is not supported");
        return -1;
    }
    // Here the signature was recognised, so the message can name the format even though its reader
    // is absent from this build.
    if (!row->read) {
        log.error(diagnostic_code::unsupported, name, " is a ", row->title, " file: this build reads no ", row->title);
        return -1;
    }
    return row->read(target, source, name, options);
}

int image_basic::file_read(const std::string& file_name) { return file_read(file_name, verdanta::read_options{}); }

int image_basic::file_read(const unsigned char* bytes, std::size_t size, const std::string& name) {
    return file_read(bytes, size, name, verdanta::read_options{});
}

int image_basic::file_read(std::istream& in, const std::string& name) {
    return file_read(in, name, verdanta::read_options{});
}

// The target refers to this image for the length of the call. The source is a temporary of the
// return expression and lives until read_any has returned, so the reader can use it throughout.
int image_basic::file_read(const std::string& file_name, const verdanta::read_options& options) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_any(target, *verdanta::detail::file_source(file_name), file_name, options);
}

// The caller's bytes must stay valid until the call returns. The name serves only to identify them
// in messages.
int image_basic::file_read(const unsigned char* bytes, std::size_t size, const std::string& name,
                           const verdanta::read_options& options) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_any(target, *verdanta::detail::memory_source({bytes, size}), name, options);
}

// After a successful read by a format that has end(), read_picture leaves the source right after
// the picture's last byte, not wherever the reader last looked.
int image_basic::file_read(std::istream& in, const std::string& name, const verdanta::read_options& options) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_any(target, *verdanta::detail::stream_source(in), name, options);
}

// The qualified written is another function than the one above: it takes an image_basic and its
// result goes straight to write_any, with no empty case to test. Int samples are therefore refused
// for typed views only.
int image_basic::file_write(const std::string& file_name, verdanta::image_format format,
                            const verdanta::write_options& options) const {
    verdanta::detail::file_output output(file_name);
    return write_any(verdanta::detail::written(*this), output, format, file_name, options);
}

int image_basic::file_write(std::ostream& out, verdanta::image_format format, const std::string& name,
                            const verdanta::write_options& options) const {
    verdanta::detail::file_output output(out);
    return write_any(verdanta::detail::written(*this), output, format, name, options);
}

// The typed door: the same dispatch, into a typed picture or a caller's view.

int verdanta::file_read(typed_image& picture, const std::string& file_name, const read_options& options) {
    // The rows go into storage of the target's own, and commit moves it into picture at the end,
    // so a failed read leaves the old content in place.
    detail::read_target target(picture);
    return detail::read_any(target, *detail::file_source(file_name), file_name, options);
}

int verdanta::file_read(typed_image& picture, const unsigned char* bytes, std::size_t size, const std::string& name,
                        const read_options& options) {
    detail::read_target target(picture);
    return detail::read_any(target, *detail::memory_source({bytes, size}), name, options);
}

int verdanta::file_read(typed_image& picture, std::istream& in, const std::string& name, const read_options& options) {
    detail::read_target target(picture);
    return detail::read_any(target, *detail::stream_source(in), name, options);
}

// The view cannot be resized: prepare refuses a picture of another width, height, sample type or
// channel count. Rows are stored straight into the caller's memory, so a read that fails midway
// leaves there what it had written.
int verdanta::file_read(const writable_image_view& into, const std::string& file_name, const read_options& options) {
    detail::read_target target(into);
    return detail::read_any(target, *detail::file_source(file_name), file_name, options);
}

int verdanta::file_read(const writable_image_view& into, const unsigned char* bytes, std::size_t size,
                        const std::string& name, const read_options& options) {
    detail::read_target target(into);
    return detail::read_any(target, *detail::memory_source({bytes, size}), name, options);
}

int verdanta::file_read(const writable_image_view& into, std::istream& in, const std::string& name,
                        const read_options& options) {
    detail::read_target target(into);
    return detail::read_any(target, *detail::stream_source(in), name, options);
}

// Follows the rules by which read_target picks its samples, so that a caller can allocate a view
// from a header's description. For example, 16 bits with mode 3 gives u16 and three channels, 8
// bits with mode 1 gives u8 and one.
verdanta::typed_shape verdanta::typed_shape_of(const image_info& info) {
    return {info.width, info.height, info.bits_per_sample == 16 ? sample_type::u16 : sample_type::u8,
            info.color_mode == 3 ? 3 : 1};
}

int verdanta::file_write(const image_view& picture, const std::string& file_name, image_format format,
                         const write_options& options) {
    // Converted before the file_output is constructed, so a view of ints is refused without an
    // output being set up for that name.
    const std::optional<detail::written_picture> w = written(picture);
    if (!w) return -1;
    detail::file_output output(file_name);
    return write_any(*w, output, format, file_name, options);
}

int verdanta::file_write(const image_view& picture, std::ostream& out, image_format format, const std::string& name,
                         const write_options& options) {
    // Same order as for a file: a refused view returns before the stream is wrapped.
    const std::optional<detail::written_picture> w = written(picture);
    if (!w) return -1;
    detail::file_output output(out);
    return write_any(*w, output, format, name, options);
}
