// JPEG files through libjpeg-turbo (baseline, progressive, arithmetic-coded,
// 8 bits a sample). The file stores the top row first; the image keeps the
// bottom row in row 0. Grey files read as mode 1, YCbCr and RGB as mode 3,
// with libjpeg's default (accurate) inverse DCT and upsampling, as djpeg and
// most programs decode. CMYK and YCCK files read as mode 3 too, converted as
// djpeg converts them for a PPM file: Adobe's inverted CMYK, each of red,
// green and blue = C, M or Y times K / 255, rounded.
//
// A file that libjpeg finds corrupt (a bad Huffman code, a segment cut short)
// is refused, not filled in: libjpeg would warn and go on with grey blocks.
// Only warnings about metadata (an unknown JFIF revision, Adobe transform or
// a bad ICC marker) let the read go on.
//
// Working memory beside the image's ints: a sequential file needs rows of
// libjpeg's, a few times the picture's width. A progressive (or otherwise
// multi-scan) file needs the coefficients of the whole picture, 2 bytes a
// sample: the memory limit below refuses a file whose buffers would exceed
// 2 bytes a pixel for each colour component plus extra_memory.
#if VERDANTA_WITH_JPEG
// jpeglib.h wants size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diag.hpp"
#include "files/byte_order.hpp"
#include "files/format_table.hpp"
#include "files/read_driver.hpp"
#include "files/sample_kernels.hpp"
#include "files/write_driver.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::diagnostic_code;
using verdanta::detail::byte_source;
using verdanta::detail::diag;
using verdanta::detail::picture;
using verdanta::detail::sample_kernels;

constexpr diag log_read("file_read_jpeg");
constexpr diag log_write("file_write_jpeg");

// Bytes handed to libjpeg at a time from a source that does not hold them in
// its own memory, and taken from it at a time when writing.
constexpr std::size_t io_bytes = 64 * 1024;
// What libjpeg may use beside the coefficient buffers: tables, rows.
constexpr std::uint64_t extra_memory = std::uint64_t{16} << 20;
// More scans than this is no picture but a way to spend time (a sound
// progressive file has about ten).
constexpr int max_scans = 1000;

// The pixel int holds red, green, blue in its three low bytes: libjpeg
// writes four bytes a pixel straight into it, the fourth (0xff) then cleared.
constexpr J_COLOR_SPACE int_order = std::endian::native == std::endian::little ? JCS_EXT_RGBX : JCS_EXT_XBGR;

// libjpeg's failures leave through longjmp to the call that began the step;
// the step's own frame holds nothing that needs a destructor.
struct jpeg_errors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool too_many_scans = false;

    void attach(jpeg_common_struct& c) {
        c.err = jpeg_std_error(&pub);
        pub.error_exit = [](j_common_ptr cinfo) {
            std::longjmp(reinterpret_cast<jpeg_errors*>(cinfo->err)->jump, 1);
        };
        pub.emit_message = [](j_common_ptr cinfo, int level) {
            if (level >= 0) return;  // traces
            const int code = cinfo->err->msg_code;
            if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC) return;
            cinfo->err->error_exit(cinfo);  // corrupt data is refused
        };
    }

    // The kind of failure that libjpeg's message code tells.
    diagnostic_code code() const {
        if (too_many_scans) return diagnostic_code::too_large;
        switch (pub.msg_code) {
        case JERR_OUT_OF_MEMORY: return diagnostic_code::out_of_memory;
        case JERR_BAD_PRECISION:
        case JERR_ARITH_NOTIMPL:
        case JERR_CONVERSION_NOTIMPL: return diagnostic_code::unsupported;
        default: return diagnostic_code::malformed;
        }
    }

    std::string text(jpeg_common_struct& c) const {
        if (too_many_scans) return "more than " + std::to_string(max_scans) + " scans";
        char buffer[JMSG_LENGTH_MAX];
        pub.format_message(&c, buffer);
        return buffer;
    }
};

// Gives libjpeg the source's bytes: in place where the source holds them in
// its own memory, else through a buffer. A source that ends fails, and so
// does the read (libjpeg would insert an end of image and go on).
struct jpeg_input {
    jpeg_source_mgr pub;
    byte_source* source;
    std::uint64_t at = 0;  // the offset of the first byte not yet handed out
    std::vector<unsigned char> buffer;

    void attach(jpeg_decompress_struct& c, byte_source& s) {
        source = &s;
        pub.next_input_byte = nullptr;
        pub.bytes_in_buffer = 0;
        pub.init_source = [](j_decompress_ptr) {};
        pub.fill_input_buffer = [](j_decompress_ptr cinfo) -> boolean {
            auto& in = *reinterpret_cast<jpeg_input*>(cinfo->src);
            if (!in.fill()) {
                in.source->fail();
                ERREXIT(cinfo, JERR_INPUT_EOF);
            }
            return TRUE;
        };
        pub.skip_input_data = [](j_decompress_ptr cinfo, long n) {
            auto& in = *reinterpret_cast<jpeg_input*>(cinfo->src);
            if (n <= 0) return;
            const auto skip = static_cast<std::size_t>(n);
            if (skip <= in.pub.bytes_in_buffer) {
                in.pub.next_input_byte += skip;
                in.pub.bytes_in_buffer -= skip;
            } else {
                in.at += skip - in.pub.bytes_in_buffer;
                in.pub.bytes_in_buffer = 0;
            }
        };
        pub.resync_to_restart = jpeg_resync_to_restart;
        pub.term_source = [](j_decompress_ptr) {};
        c.src = &pub;
    }

    bool fill() {
        source->forget_before(at);
        if (const std::size_t there = source->contiguous(at); there > 0) {
            const std::size_t n = std::min(there, io_bytes);
            if (const unsigned char* p = source->view(at, n)) {
                pub.next_input_byte = p;
                pub.bytes_in_buffer = n;
                at += n;
                return true;
            }
        }
        if (buffer.empty()) buffer.resize(io_bytes);
        const std::size_t got = source->read_some(at, buffer.data(), buffer.size());
        if (got == 0) return false;
        pub.next_input_byte = buffer.data();
        pub.bytes_in_buffer = got;
        at += got;
        return true;
    }
};

// The Orientation tag (274) of an EXIF block's first image directory: `p`
// holds an APP1 segment's `n` bytes after its length. The value as stored
// (a SHORT, or a LONG as TIFF's reader also takes it); -1 when the block is
// no EXIF or its first directory has no such tag, or lies beyond the segment.
int exif_orientation(const unsigned char* p, std::size_t n) {
    using verdanta::detail::byte_order;
    using verdanta::detail::load_u16;
    using verdanta::detail::load_u32;
    static constexpr unsigned char exif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (n < sizeof exif + 8 || std::memcmp(p, exif, sizeof exif) != 0) return -1;
    // A TIFF header follows; its offsets count from its first byte.
    p += sizeof exif;
    n -= sizeof exif;
    byte_order o;
    if (p[0] == 'I' && p[1] == 'I')
        o = byte_order::little;
    else if (p[0] == 'M' && p[1] == 'M')
        o = byte_order::big;
    else
        return -1;
    if (load_u16(p + 2, o) != 42) return -1;
    const std::uint64_t ifd = load_u32(p + 4, o);
    if (ifd + 2 > n) return -1;
    const unsigned entries = load_u16(p + ifd, o);
    for (unsigned i = 0; i < entries; ++i) {
        const std::uint64_t e = ifd + 2 + 12 * std::uint64_t{i};
        if (e + 12 > n) return -1;
        if (load_u16(p + e, o) != 274) continue;
        const std::uint16_t type = load_u16(p + e + 2, o);
        if (load_u32(p + e + 4, o) != 1) return -1;
        if (type == 3) return load_u16(p + e + 8, o);
        if (type == 4) return static_cast<int>(load_u32(p + e + 8, o));
        return -1;
    }
    return -1;
}

// One decompression, from the header on. The steps that call libjpeg catch
// its failures with setjmp.
class jpeg_decoder {
public:
    explicit jpeg_decoder(byte_source& source) : source_(source) {}
    ~jpeg_decoder() {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }
    jpeg_decoder(const jpeg_decoder&) = delete;
    jpeg_decoder& operator=(const jpeg_decoder&) = delete;

    // The header, up to the first scan, and the colour mode it reads as.
    // Nothing after one line; a source that ends is left failed instead.
    std::optional<picture> header(const std::string& name) {
        unsigned char signature[3];
        if (!source_.read_at(0, signature, sizeof signature)) return std::nullopt;
        if (signature[0] != 0xff || signature[1] != 0xd8 || signature[2] != 0xff) {
            log_read.error(diagnostic_code::unsupported, name, " is not a JPEG file");
            return std::nullopt;
        }
        // Room for the largest APP1 segment, had before libjpeg may jump over it.
        try {
            segment_.reserve(max_segment);
        } catch (const std::bad_alloc&) {
            log_read.error(diagnostic_code::out_of_memory, "Not enough memory to read ", name);
            return std::nullopt;
        }
        if (!read_header()) {
            report(name);
            return std::nullopt;
        }
        int mode = 0;
        switch (cinfo_.jpeg_color_space) {
        case JCS_GRAYSCALE: mode = 1, cinfo_.out_color_space = JCS_GRAYSCALE; break;
        case JCS_YCbCr:
        case JCS_RGB: mode = 3, cinfo_.out_color_space = int_order; break;
        case JCS_CMYK:
        case JCS_YCCK: mode = 3, cinfo_.out_color_space = JCS_CMYK; break;
        default: break;
        }
        if (mode == 0) {
            log_read.error(diagnostic_code::unsupported, name, " has ", cinfo_.num_components, " color components in a color space that is not supported");
            return std::nullopt;
        }
        // Rows are always read as stored; another corner goes unturned.
        if (orientation_ >= 0 && orientation_ != 1)
            log_read.sink_warning(diagnostic_code::read_as_stored, "Orientation ", orientation_,
                                  " is not applied: rows are read as stored");
        return picture{cinfo_.image_width, cinfo_.image_height, mode};
    }

    // What the header says beyond the picture's size and mode.
    void describe(verdanta::image_info& info) const {
        info.bits_per_sample = cinfo_.data_precision;
        info.interlaced = cinfo_.progressive_mode != 0;
        info.orientation = orientation_;
        switch (cinfo_.jpeg_color_space) {
        case JCS_RGB: info.color = verdanta::color_type::rgb; break;
        case JCS_YCbCr: info.color = verdanta::color_type::ycbcr; break;
        case JCS_CMYK: info.color = verdanta::color_type::cmyk; break;
        case JCS_YCCK: info.color = verdanta::color_type::ycck; break;
        default: info.color = verdanta::color_type::grey; break;
        }
    }

    // Every row into `rows`, as the read driver's decode() says.
    bool decode(const picture& p, const verdanta::writable_image_view& rows, const std::string& name) {
        // The coefficient buffers of a multi-scan file, bounded (see above).
        const std::uint64_t limit = 2 * std::uint64_t{static_cast<unsigned>(cinfo_.num_components)} * p.width * p.height + extra_memory;
        cinfo_.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(limit, std::numeric_limits<long>::max()));
        // Typed samples are what libjpeg writes for grey and RGB: it
        // decodes straight into them.
        typed_ = rows.type() != verdanta::sample_type::i32;
        if (typed_ && cinfo_.out_color_space == int_order) cinfo_.out_color_space = JCS_RGB;
        const bool direct = cinfo_.out_color_space == int_order || cinfo_.out_color_space == JCS_RGB ||
                            (typed_ && cinfo_.out_color_space == JCS_GRAYSCALE);
        row_bytes_ = std::size_t{p.width} * (cinfo_.out_color_space == JCS_CMYK ? 4 : 1);
        try {
            rows_.resize(direct ? 0 : 4 * row_bytes_);  // libjpeg gives at most 4 rows a call
        } catch (const std::bad_alloc&) {
            log_read.error(diagnostic_code::out_of_memory, "Not enough memory for the rows of ", name);
            return false;
        }
        if (read_rows(p, rows)) return true;
        report(name);
        return false;
    }

    // The offset right after the end-of-image marker, once decoded.
    std::uint64_t end() const { return input_.at - input_.pub.bytes_in_buffer; }

private:
    bool read_header() {
        errors_.attach(*reinterpret_cast<jpeg_common_struct*>(&cinfo_));
        if (setjmp(errors_.jump)) return false;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        cinfo_.client_data = this;
        jpeg_set_marker_processor(&cinfo_, JPEG_APP0 + 1, read_app1);
        input_.attach(cinfo_, source_);
        progress_.progress_monitor = [](j_common_ptr c) {
            auto* d = reinterpret_cast<j_decompress_ptr>(c);
            if (d->input_scan_number > max_scans) {
                reinterpret_cast<jpeg_errors*>(c->err)->too_many_scans = true;
                c->err->error_exit(c);
            }
        };
        cinfo_.progress = &progress_;
        jpeg_read_header(&cinfo_, TRUE);
        return true;
    }

    bool read_rows(const picture& p, const verdanta::writable_image_view& rows) {
        if (setjmp(errors_.jump)) return false;
        jpeg_start_decompress(&cinfo_);
        const sample_kernels& k = verdanta::detail::kernels<sample_kernels>();
        const std::size_t width = p.width;
        while (cinfo_.output_scanline < cinfo_.output_height) {
            const JDIMENSION first = cinfo_.output_scanline;
            const JDIMENSION count = std::min<JDIMENSION>(4, cinfo_.output_height - first);
            JSAMPROW row_pointers[4];
            for (JDIMENSION i = 0; i < count; ++i)
                row_pointers[i] = rows_.empty() ? rows.row(p.height - 1 - (first + i)) : rows_.data() + i * row_bytes_;
            const JDIMENSION got = jpeg_read_scanlines(&cinfo_, row_pointers, count);
            for (JDIMENSION i = 0; i < got; ++i) {
                unsigned char* out = rows.row(p.height - 1 - (first + i));
                if (rows_.empty()) {
                    if (!typed_) {
                        int* pixels = reinterpret_cast<int*>(out);
                        for (std::size_t x = 0; x < width; ++x) pixels[x] &= 0xffffff;
                    }
                } else if (cinfo_.out_color_space == JCS_GRAYSCALE) {
                    k.widen_u8(row_pointers[i], width, reinterpret_cast<int*>(out));
                } else if (typed_) {
                    cmyk_to_rgb(row_pointers[i], width, [out](std::size_t x, int v) {
                        out[3 * x] = static_cast<unsigned char>(v);
                        out[3 * x + 1] = static_cast<unsigned char>(v >> 8);
                        out[3 * x + 2] = static_cast<unsigned char>(v >> 16);
                    });
                } else {
                    cmyk_to_rgb(row_pointers[i], width, [out](std::size_t x, int v) { reinterpret_cast<int*>(out)[x] = v; });
                }
            }
        }
        jpeg_finish_decompress(&cinfo_);
        return true;
    }

    // libjpeg's handler of APP1 segments: each is read whole into segment_
    // (so at most one segment is held), and the first that is EXIF gives the
    // orientation. A source that ends leaves through libjpeg's error exit.
    static boolean read_app1(j_decompress_ptr c) {
        auto& self = *static_cast<jpeg_decoder*>(c->client_data);
        jpeg_source_mgr& src = *c->src;
        const auto next = [c, &src]() -> unsigned {
            if (src.bytes_in_buffer == 0) src.fill_input_buffer(c);
            --src.bytes_in_buffer;
            return *src.next_input_byte++;
        };
        unsigned length = next() << 8;
        length |= next();
        // A length below 2 holds nothing, as libjpeg's own skipping takes it.
        self.segment_.resize(length < 2 ? 0 : length - 2);  // within the capacity reserved: no allocation
        for (unsigned char& b : self.segment_) b = static_cast<unsigned char>(next());
        if (!self.exif_seen_ && self.segment_.size() >= 6 && std::memcmp(self.segment_.data(), "Exif\0", 6) == 0) {
            self.exif_seen_ = true;
            self.orientation_ = exif_orientation(self.segment_.data(), self.segment_.size());
        }
        return TRUE;
    }

    // As djpeg writes a CMYK file to PPM: (c * k / 255.0 + 0.5) truncated,
    // here in integers. Hands put(x, R | G << 8 | B << 16) each pixel.
    template <class Put>
    static void cmyk_to_rgb(const unsigned char* src, std::size_t n, Put put) {
        for (std::size_t x = 0; x < n; ++x, src += 4) {
            const unsigned k = src[3];
            const auto scale = [k](unsigned c) { return static_cast<int>((2 * c * k + 255) / 510); };
            put(x, scale(src[0]) | scale(src[1]) << 8 | scale(src[2]) << 16);
        }
    }

    // One line for a libjpeg failure, unless the source ended: then the
    // caller's "Error reading" line says so.
    void report(const std::string& name) {
        if (!source_.ok()) return;
        if (errors_.pub.msg_code == JERR_NO_BACKING_STORE)
            log_read.error(diagnostic_code::too_large, "Error decoding ", name, ": its coefficients need more memory than ",
                           cinfo_.mem->max_memory_to_use, " bytes");
        else
            log_read.error(errors_.code(), "Error decoding ", name, ": ", errors_.text(*reinterpret_cast<jpeg_common_struct*>(&cinfo_)));
    }

    byte_source& source_;
    jpeg_decompress_struct cinfo_{};
    jpeg_errors errors_;
    jpeg_input input_;
    jpeg_progress_mgr progress_{};
    bool created_ = false;
    bool typed_ = false;  // the target holds the file's samples, not ints
    std::vector<unsigned char> rows_;  // empty when libjpeg writes into the pixels
    std::size_t row_bytes_ = 0;
    // The bytes of the APP1 segment last read, and what the EXIF one said.
    static constexpr std::size_t max_segment = 65533;
    std::vector<unsigned char> segment_;
    bool exif_seen_ = false;
    int orientation_ = -1;
};

// The format as the read driver (files/read_driver.hpp) takes it.
class jpeg_format {
public:
    static constexpr verdanta::detail::read_words words{log_read, log_read, true};

    jpeg_format(byte_source& source, const std::string& name) : decoder_(source), name_(name) {}

    // A source that ends inside the header gives an empty picture, which the
    // driver refuses with its "Error reading" line.
    std::optional<picture> header(byte_source& in, const std::string& name) {
        std::optional<picture> p = decoder_.header(name);
        return p || in.ok() ? p : picture{};
    }
    void sized(const picture&) {}
    bool decode(byte_source&, const picture& p, const verdanta::writable_image_view& rows) {
        return decoder_.decode(p, rows, name_);
    }
    std::uint64_t end() const { return decoder_.end(); }
    void done(const picture& p) {
        log_read.note(name_, "... ", p.width, "*", p.height, p.color_mode == 3 ? " 24bpp true color" : " 8bpp gray scale");
    }
    void describe(verdanta::image_info& info) const { decoder_.describe(info); }

private:
    jpeg_decoder decoder_;
    const std::string& name_;
};

// Sends libjpeg's bytes to the caller's stream; failures show in its state.
struct jpeg_output {
    jpeg_destination_mgr pub;
    std::ostream* out;
    std::vector<unsigned char> buffer;

    void attach(jpeg_compress_struct& c, std::ostream& o) {
        out = &o;
        pub.init_destination = [](j_compress_ptr cinfo) {
            auto& d = *reinterpret_cast<jpeg_output*>(cinfo->dest);
            d.pub.next_output_byte = d.buffer.data();
            d.pub.free_in_buffer = d.buffer.size();
        };
        pub.empty_output_buffer = [](j_compress_ptr cinfo) -> boolean {
            auto& d = *reinterpret_cast<jpeg_output*>(cinfo->dest);
            d.out->write(reinterpret_cast<const char*>(d.buffer.data()), static_cast<std::streamsize>(d.buffer.size()));
            d.pub.next_output_byte = d.buffer.data();
            d.pub.free_in_buffer = d.buffer.size();
            return TRUE;
        };
        pub.term_destination = [](j_compress_ptr cinfo) {
            auto& d = *reinterpret_cast<jpeg_output*>(cinfo->dest);
            d.out->write(reinterpret_cast<const char*>(d.buffer.data()),
                         static_cast<std::streamsize>(d.buffer.size() - d.pub.free_in_buffer));
        };
        c.dest = &pub;
    }
};

class jpeg_encoder {
public:
    jpeg_encoder() = default;
    ~jpeg_encoder() {
        if (created_) jpeg_destroy_compress(&cinfo_);
    }
    jpeg_encoder(const jpeg_encoder&) = delete;
    jpeg_encoder& operator=(const jpeg_encoder&) = delete;

    // Writes the picture; the failure's text, or nothing.
    std::optional<std::string> write(const verdanta::detail::written_picture& im, std::ostream& out, int quality) {
        try {
            output_.buffer.resize(io_bytes);
            if (im.color_mode == 1 && !im.typed()) row_.resize(im.width);
        } catch (const std::bad_alloc&) {
            return std::string("not enough memory");
        }
        if (!compress(im, quality, out)) return errors_.text(*reinterpret_cast<jpeg_common_struct*>(&cinfo_));
        return std::nullopt;
    }

private:
    bool compress(const verdanta::detail::written_picture& im, int quality, std::ostream& out) {
        errors_.attach(*reinterpret_cast<jpeg_common_struct*>(&cinfo_));
        if (setjmp(errors_.jump)) return false;
        jpeg_create_compress(&cinfo_);
        created_ = true;
        output_.attach(cinfo_, out);
        cinfo_.image_width = im.width;
        cinfo_.image_height = im.height;
        const bool colour = im.color_mode == 3;
        // Typed samples are what libjpeg takes as they are; image_basic's
        // colour ints are RGB with a fourth byte.
        cinfo_.input_components = colour ? (im.typed() ? 3 : 4) : 1;
        cinfo_.in_color_space = colour ? (im.typed() ? JCS_RGB : int_order) : JCS_GRAYSCALE;
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, quality, TRUE);
        jpeg_start_compress(&cinfo_, TRUE);
        const sample_kernels& k = verdanta::detail::kernels<sample_kernels>();
        // The top row of the picture (the last image row) comes first.
        while (cinfo_.next_scanline < cinfo_.image_height) {
            const unsigned char* samples = im.rows.row(im.height - 1 - cinfo_.next_scanline);
            const int* pixels = reinterpret_cast<const int*>(samples);
            JSAMPROW row;
            if (im.typed()) {
                row = const_cast<JSAMPROW>(samples);  // libjpeg only reads the row
            } else if (colour) {
                // The int's fourth byte is the X that libjpeg skips.
                row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(pixels));
            } else {
                k.narrow_u8(pixels, im.width, row_.data());
                row = row_.data();
            }
            jpeg_write_scanlines(&cinfo_, &row, 1);
        }
        jpeg_finish_compress(&cinfo_);
        return true;
    }

    jpeg_compress_struct cinfo_{};
    jpeg_errors errors_;
    jpeg_output output_;
    bool created_ = false;
    std::vector<unsigned char> row_;
};

// The writer as the write driver (files/write_driver.hpp) takes it.
struct jpeg_writer {
    static constexpr const diag& log = log_write;
    const std::string& name;

    bool accepts(const verdanta::detail::written_picture& im, const verdanta::write_options& o) {
        if (im.deep) {
            log_write.error(diagnostic_code::invalid_argument, "Colour of 16 bits a sample is not written as JPEG: PNG writes it");
            return false;
        }
        if (im.color_mode != 1 && im.color_mode != 3) {
            log_write.error(diagnostic_code::invalid_argument, "Color mode ", im.color_mode, " is not supported");
            return false;
        }
        if (o.quality < 1 || o.quality > 100) {
            log_write.error(diagnostic_code::invalid_argument, "Quality ", o.quality, " is not 1-100");
            return false;
        }
        if (im.width > JPEG_MAX_DIMENSION || im.height > JPEG_MAX_DIMENSION) {
            log_write.error(diagnostic_code::too_large, "Image size ", im.width, "*", im.height, " is too large for a JPEG file");
            return false;
        }
        return true;
    }

    bool body(std::ostream& out, const verdanta::detail::written_picture& im, const verdanta::write_options& o) {
        jpeg_encoder encoder;
        const std::optional<std::string> failure = encoder.write(im, out, o.quality);
        // A stream that failed is the driver's "Error writing" line.
        if (!failure || !out) return true;
        log_write.error(diagnostic_code::write_failed, "Error encoding ", name, ": ", *failure);
        return false;
    }
};

}  // namespace

int verdanta::detail::read_jpeg(read_target& target, byte_source& source, const std::string& name) {
    jpeg_format format(source, name);
    return read_picture(target, source, name, format);
}

std::optional<verdanta::image_info> verdanta::detail::probe_jpeg(byte_source& source, const std::string& name) {
    jpeg_format format(source, name);
    return probe_picture(source, name, format, [&format](image_info& info) {
        info.format = image_format::jpeg;
        format.describe(info);
    });
}

int verdanta::detail::write_jpeg(const written_picture& im, file_output& out, const std::string& name,
                                 const write_options& options) {
    jpeg_writer format{name};
    return write_picture(im, out, name, format, options);
}

#endif  // VERDANTA_WITH_JPEG
