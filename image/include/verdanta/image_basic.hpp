// image_basic: a raster of int pixels with a colour mode, and every image
// operation of the library as a member.
//
// Conventions shared by all operations:
//  - Row order, the one statement of it for the whole library: image row 0
//    is the bottom row of a picture. The readers put a file's top row at
//    row height - 1 and the writers write that row first (BMP, which stores
//    the bottom row first, keeps its order). Words of direction in these
//    comments count in image rows as a matrix is printed, row 0 at the top:
//    "above" is y - 1, "below" and "downward" y + 1, "top row" the first row
//    of a scan, "clockwise" as those rows are listed. Seen on a picture held
//    upright, each is turned over: "below" is higher up, "clockwise" runs
//    anticlockwise. Other headers refer here.
//  - reads outside the image give 0, writes outside it are dropped;
//  - operations that can fail return 0 on success and -1 on failure and write
//    one diagnostic line "[image_basic::operation] message" (errors to
//    standard error, progress to standard output);
//  - pixels always holds exactly width * height entries.
#pragma once

#include <cstdint>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "verdanta/bmp_info_header.hpp"
#include "verdanta/geometry.hpp"
#include "verdanta/image_format.hpp"
#include "verdanta/matrix_2d.hpp"
#include "verdanta/pixel_array.hpp"

#if __cplusplus >= 202002L
#include <span>
#endif

class image_basic {
public:
    std::uint32_t width = 0;   // columns
    std::uint32_t height = 0;  // rows
    // Row-major: pixel (x, y) is pixels[x + y * width]. A std::vector<int>
    // look-alike whose large arrays sit on huge pages (verdanta/pixel_array.hpp).
    verdanta::pixel_array pixels;
    int color_mode = 1;        // 1 = 8-bit grey, 2 = 16-bit grey, 3 = 24-bit colour (R | G<<8 | B<<16)

    // --- record -----------------------------------------------------------
    // A width * height that does not fit an unsigned 32-bit count throws
    // std::bad_array_new_length, like any other storage that cannot be had.
    // An empty image: 0 x 0, no pixels, colour mode 1.
    image_basic() = default;
    // width x height pixels, all 0, in colour mode `mode` (taken as given, 0 included).
    image_basic(unsigned width, unsigned height, int mode);
    // Only the rectangle's size is used: |x2 - x1| + 1 columns, |y2 - y1| + 1 rows.
    image_basic(const rect_range& r, int mode);

    // Value semantics: a copy owns its own pixels; a move is cheap.
    image_basic(const image_basic&) = default;
    image_basic& operator=(const image_basic&) = default;
    // The moved-from image is left empty (0 x 0), so its invariant still holds.
    image_basic(image_basic&& other) noexcept
        : width(std::exchange(other.width, 0)), height(std::exchange(other.height, 0)),
          pixels(std::move(other.pixels)), color_mode(other.color_mode) {
        other.pixels.clear();
    }
    image_basic& operator=(image_basic&& other) noexcept {
        if (this != &other) {
            width = std::exchange(other.width, 0);
            height = std::exchange(other.height, 0);
            pixels = std::move(other.pixels);
            other.pixels.clear();
            color_mode = other.color_mode;
        }
        return *this;
    }
    ~image_basic() = default;

    // Resizes to width x height and sets every pixel to 0, even when the size
    // does not change; mode 0 keeps the present colour mode.
    void initialize(unsigned width, unsigned height, int mode);
    // The same, sized like the rectangle constructor.
    void initialize(const rect_range& r, int mode);

    // 1 when width or height is 0, else 0.
    int empty() const { return width == 0 || height == 0 ? 1 : 0; }
    // Sets every pixel to 0; size and colour mode stay.
    void erase();

    // The pixel at column x, row y (row order: above); 0 outside the image.
    int get(int x, int y) const {
        return inside(x, y) ? pixels[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * width] : 0;
    }
    // The same at p; p is not changed.
    int get(point_2d& p) const { return get(p.x, p.y); }
    // Stores value at column x, row y; a position outside the image is ignored.
    void set(int x, int y, int value) {
        if (inside(x, y)) pixels[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * width] = value;
    }
    // The same at p; p is not changed.
    void set(point_2d& p, int value) { set(p.x, p.y, value); }

    // Writes the whole image into r: (0, width - 1, 0, height - 1).
    void rect_get(rect_range& r) const;
    // Clamps r into the image and orders its bounds, in place. Returns -1 when
    // r is then a single pixel, else 0.
    int clip_rect(rect_range& r) const;

    // --- pixel operations and statistics ------------------------------------
    // mode 1 on a colour image (mode 3): every pixel becomes the grey
    // (299 R + 587 G + 114 B) / 1000, truncated, and the mode becomes 1. Any
    // other call changes nothing. Returns 0.
    int convert(int mode);
    // Stretches low..high onto 0..255 (mode 1) or 0..65535 (mode 2): below low
    // gives 0, above high the top, between (v - low) * top / (high - low),
    // truncated. high <= low sets every pixel to 0.
    void scale(int low, int high);
    // Every pixel equal to from becomes to; returns how many there were.
    int transpose(int from, int to);
    // Thresholds the rectangle r of source into this image, which has its size
    // already: source (x1 + j, y1 + i) lands at (j, i) as low_value when below
    // threshold, else high_value. The rectangle is cut to this image's size;
    // source positions outside source read 0; other pixels keep their values.
    void binarize(const image_basic& source, const rect_range& r, int threshold, int high_value, int low_value);
    // The whole image in place: low_value below threshold, else high_value.
    void binarize(int threshold, int high_value, int low_value);
    // Copies the rectangle r of source to column at.x, row at.y of this image.
    // Parts outside source copy 0; parts outside this image are dropped;
    // nothing is resized. A reversed rectangle copies nothing.
    void copy(const image_basic& source, const rect_range& r, const point_2d& at);
    // The mean of the pixels of r clipped to the image (r itself is not
    // changed); 0.0 when the clipped r is a single pixel or the image is in colour.
    double average(const rect_range& r) const;
    // Writes the mean of r clipped to the image into mean_out and the standard
    // deviation (divided by the count) into deviation_out. A single-pixel
    // region writes neither; a colour image writes a mean of 0.0 and no deviation.
    void deviation(const rect_range& r, double& deviation_out, double& mean_out) const;
    // The largest of start and every pixel (start for an image without pixels).
    int max_get(int start) const;
    // The smallest of start and every pixel (start for an image without pixels).
    int min_get(int start) const;
    // The number of pixels equal to value.
    int count_pixel(int value) const;
    // Returns the number of pixels equal to value and, when there are any,
    // writes their centroid (column and row means, truncated) into center.
    int point_center(point_2d& center, int value) const;

    // --- affine resampling --------------------------------------------------
    // Fills this image, at its present size, from source through transform:
    // each pixel takes the source pixel that transform's reverse mapping
    // points to, 0 where that lies outside source.
    void copy(const image_basic& source, const matrix_2d& transform);

    // --- files --------------------------------------------------------------
    // Every file operation returns 0 on success and -1 on failure, writes its
    // progress line to standard output and one error line to standard error
    // when it fails (or to the thread's sink, verdanta/diagnostics.hpp; the
    // error line carries a code, and verdanta::last_failure() returns it). A
    // reader replaces the image only when it succeeds, and refuses a picture
    // above the thread's pixel ceiling: verdanta::max_pixels, or lower under
    // a verdanta::scoped_image_limits (verdanta/limits.hpp).
    //
    // Each reader comes in three forms: on a file name, on bytes in memory
    // (pointer and size, or in C++20 a std::span) and on a std::istream; each
    // writer on a file name and on a std::ostream. All three make the
    // same checks and write the same lines; `name` stands for the bytes or
    // the stream in those lines, where the file-name form puts the file name.
    //  - A span is read in place and must outlive the call.
    //  - A stream is read from where it stands; one that is not good to begin
    //    with is refused with "Error opening <name>". A stream that can seek
    //    (a file, a string) is read at offsets and its position afterwards is
    //    unspecified. One that cannot (a pipe) is read forward, in bands of at
    //    most 1 MiB, only as far as the picture's bytes go (a PGM header line
    //    is looked for up to 256 bytes ahead); it is refused when it ends
    //    early, having cost at most the bytes it held.
    //  - A writer's stream is flushed at the end; one that is not good to
    //    begin with is refused with "Error opening <name>" and nothing written.
    // The file-name readers open the file once and read it with unbuffered
    // reads; a pipe or a terminal named there is read as a stream that cannot seek.

    // Reads an uncompressed strip TIFF (8/16-bit grey, 24-bit RGB, either
    // byte order, first directory) into this image; the file's top row
    // becomes the image's last row (row height - 1), the picture's top.
    int file_read_tiff(const std::string& file_name);
    int file_read_tiff(const unsigned char* bytes, std::size_t size, const std::string& name = "<memory>");
#if __cplusplus >= 202002L
    int file_read_tiff(std::span<const unsigned char> bytes, const std::string& name = "<memory>") {
        return file_read_tiff(bytes.data(), bytes.size(), name);
    }
#endif
    int file_read_tiff(std::istream& in, const std::string& name = "<stream>");
    // Writes this image as a little-endian, one-strip TIFF at 96 dpi (modes
    // 1, 2 and 3); the image is not changed. A refused image opens no file.
    int file_write_tiff(const std::string& file_name) const;
    int file_write_tiff(std::ostream& out, const std::string& name = "<stream>") const;
    // Fills the 12 bytes at entry with one little-endian TIFF directory entry:
    // tag, type, count, then value (a SHORT with count 1 in the first two bytes).
    void ifd_preparation(unsigned char* entry, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                         std::uint32_t value) const;
    // Writes this image as an uncompressed BMP: 8-bit with a grey palette
    // (mode 1) or 24-bit (mode 3); the image is not changed. A refused image
    // opens no file.
    int file_write_bitmap(const std::string& file_name) const;
    int file_write_bitmap(std::ostream& out, const std::string& name = "<stream>") const;
    // Reads an uncompressed bottom-up BMP, 8-bit (palette indices kept, mode
    // 1) or 24-bit (mode 3), into this image. The headers are those of
    // verdanta::bmp_headers_of (verdanta/image_format.hpp).
    int file_read_bitmap(const std::string& file_name);
    int file_read_bitmap(const unsigned char* bytes, std::size_t size, const std::string& name = "<memory>");
#if __cplusplus >= 202002L
    int file_read_bitmap(std::span<const unsigned char> bytes, const std::string& name = "<memory>") {
        return file_read_bitmap(bytes.data(), bytes.size(), name);
    }
#endif
    int file_read_bitmap(std::istream& in, const std::string& name = "<stream>");
    // Reads a raw PGM ("P5", at most 8 bits) into this image, mode 1.
    int file_read_pgm(const std::string& file_name);
    int file_read_pgm(const unsigned char* bytes, std::size_t size, const std::string& name = "<memory>");
#if __cplusplus >= 202002L
    int file_read_pgm(std::span<const unsigned char> bytes, const std::string& name = "<memory>") {
        return file_read_pgm(bytes.data(), bytes.size(), name);
    }
#endif
    int file_read_pgm(std::istream& in, const std::string& name = "<stream>");
    // Reads a picture of any format the build reads, chosen by its signature
    // (verdanta::image_format_of) among at least four bytes; the source is
    // opened once. A PNG or JPEG file in a build without that codec is
    // refused with "<name> is a PNG file: this build reads no PNG" (or JPEG).
    // After a successful read from a stream, the stream stands right after
    // the picture's last byte (TIFF: the furthest of its header, first
    // directory, the values that it points at and the strips read), so that
    // pictures sent one after another read one after another (a JPEG from
    // a stream that cannot seek excepted: libjpeg asks for bytes in blocks
    // of 64 KiB and cannot say where the picture ends before it gets there).
    // PNG and JPEG (lines under file_read_png, file_read_jpeg): grey of up
    // to 8 bits gives mode 1, 16-bit grey mode 2, colour and palette mode 3
    // (16-bit colour as v / 257 a channel); alpha and tRNS are dropped;
    // CMYK JPEG is converted to RGB as djpeg does; interlaced and
    // progressive files are read; a corrupt file is refused, not filled in.
    int file_read(const std::string& file_name);
    int file_read(const unsigned char* bytes, std::size_t size, const std::string& name = "<memory>");
#if __cplusplus >= 202002L
    int file_read(std::span<const unsigned char> bytes, const std::string& name = "<memory>") {
        return file_read(bytes.data(), bytes.size(), name);
    }
#endif
    int file_read(std::istream& in, const std::string& name = "<stream>");
    // The same with options (verdanta::read_options).
    int file_read(const std::string& file_name, const verdanta::read_options& options);
    int file_read(const unsigned char* bytes, std::size_t size, const std::string& name,
                  const verdanta::read_options& options);
    int file_read(std::istream& in, const std::string& name, const verdanta::read_options& options);

    // Writes this image in `format`, with that format's writer and its
    // messages (file_write_tiff's, file_write_bitmap's, ...); the image is
    // not changed. A format that the build does not write (pgm, or png and
    // jpeg without their codec, or unknown) is refused, code unsupported and
    // no file opened, with the line
    // "[image_basic::file_write] <name>: <TITLE> files are not written by this build"
    // where TITLE is the format's title ("PGM") or "unknown".
    // PNG (file_write_png's lines): modes 1, 2 and 3 as 8-bit grey, 16-bit
    // grey and 8-bit RGB, at options.compression. JPEG (file_write_jpeg's):
    // modes 1 and 3 at options.quality, 4:2:0 for colour. Each pixel is cut to
    // its mode's low 8, 16 or 24 bits, as the other writers cut it.
    int file_write(const std::string& file_name, verdanta::image_format format,
                   const verdanta::write_options& options = {}) const;
    int file_write(std::ostream& out, verdanta::image_format format, const std::string& name = "<stream>",
                   const verdanta::write_options& options = {}) const;

    // --- drawing and line sampling -----------------------------------------
    // All of these skip positions outside the image and print nothing.

    // Writes value along the straight line from `from` to `to`, both ends included.
    void line_draw(const point_2d& from, const point_2d& to, int value);
    // Writes value along a horizontal and a vertical bar of arm_length pixels
    // each side of centre.
    void cross_draw(const point_2d& centre, int arm_length, int value);
    // Writes value along the four sides of r.
    void rect_draw(const rect_range& r, int value);
    // Writes value along the open polyline through points.
    void line_draw(const std::vector<point_2d>& points, int value);
    // Writes values one per pixel from `from` along a horizontal or vertical
    // line toward `to`, rightward or downward.
    void line_draw(const point_2d& from, const point_2d& to, const std::vector<int>& values);
    // Fills values with the pixels along a horizontal or vertical line from
    // `from` to `to` (0 outside the image).
    void line_get(const point_2d& from, const point_2d& to, std::vector<int>& values) const;

    // --- border tracing and labelling (called on the output image) ----------
    // Source pixels at or above threshold inside r are the regions. Source
    // position (x, y) is output pixel (x - r.x1, y - r.y1); the caller sizes
    // this image like r and fills it with 0 first.

    // Follows the 8-connected border through start (source coordinates),
    // looking first in direction first_code (0 below, 1 below left, 2 left,
    // 3 above left, 4 above, 5 above right, 6 right, 7 below right, in the
    // row order stated at the top of this header: below is y + 1), and
    // writes mark_value on each border pixel whose output is still 0.
    // Returns the number of pixels marked; ends when it steps back onto
    // start. Started with code 3 at a region's first pixel in scan order it
    // runs clockwise (in that row order).
    int border_trace8(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                      int mark_value, int first_code);
    // The same under 4-connectivity, with codes 0 above, 2 right, 4 below,
    // 6 left (code 6 at a region's first pixel runs clockwise).
    int border_trace4(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                      int mark_value, int first_code);
    // Traces every border in r: 255 on borders begun at a pixel with a dim
    // left neighbour (outer borders), 128 on those begun at a pixel with a dim
    // right neighbour (hole borders). The last argument has no effect.
    // Returns the number of traces started.
    int border(const image_basic& source, const rect_range& r, int threshold, int unused);
    // Numbers the 8-connected regions of r 1, 2, 3, ... in the order a
    // row-by-row scan meets them; dim pixels and holes stay 0. Returns the
    // number of labels.
    int labeling(const image_basic& source, const rect_range& r, int threshold);
    // Numbers the regions of r exactly: every region, its pixels joined to
    // their 8 neighbours (connectivity 8) or to the 4 that share an edge
    // (connectivity 4), gets one label, 1, 2, 3, ... in the order in which
    // labeling's scan (rows from r.y1, each from r.x1) meets each region's
    // first pixel. Writes every pixel of this image that lies over r: its
    // region's label, 0 for dim positions and holes; the image need not be
    // cleared first, and its pixels beyond r keep their values. Regions are
    // found in all of r, also where it reaches beyond this image or beyond
    // the source (positions there read 0, so with a threshold at or below 0
    // they are bright). Returns the number of regions: 0 for a reversed r,
    // which holds no position; -1 for any other connectivity, with the line
    // "[image_basic::connected_components] connectivity N is neither 4 nor 8"
    // on standard error and nothing written. Throws std::bad_alloc when the
    // working memory (about 12 bytes a run of bright pixels) cannot be had,
    // and std::length_error when r's part of the source could hold more runs
    // than 32 bits count (only sources near 2^32 pixels).
    int connected_components(const image_basic& source, const rect_range& r, int threshold, int connectivity);

    // --- correlation ---------------------------------------------------------
    // The zero-mean normalised correlation coefficient (-1 to 1) of r1 in this
    // image and r2 in second; both rectangles are cut to their common size
    // within both images, in place.
    double correlation(const image_basic& second, rect_range& r1, rect_range& r2) const;
    // The coefficient of this whole image laid with its pixel (0, 0) on place in second.
    double correlation(const image_basic& second, const point_2d& place) const;
    // Tries every offset of r2 within n pixels each way, moves r2 to the
    // best-matching one and returns its coefficient (0 when no offset gave a
    // positive one); r1 is left unchanged. When it finds one it prints the
    // offset, "[image_basic::correlation_serach] dx,dy", on standard output.
    double correlation_search(const image_basic& second, rect_range& r1, rect_range& r2, int n) const;
    // The same search over a rectangle of offsets, printing nothing: tries r2
    // moved by every (dx, dy) with offsets.x1 <= dx <= offsets.x2 and
    // offsets.y1 <= dy <= offsets.y2, rows of offsets from dy = offsets.y1,
    // each from dx = offsets.x1, each compared with r1 as correlation does.
    // Returns the greatest coefficient above 0, the first tried among equal
    // ones, and writes its offset to best; returns 0 and leaves best as it was
    // when no offset gives a positive coefficient (a reversed offsets
    // rectangle tries none). r1 and r2 are not changed. correlation_search
    // with radius n is this search over (-n, n, -n, n), then prints and moves
    // r2.
    double correlation_search_area(const image_basic& second, const rect_range& r1, const rect_range& r2,
                                   const rect_range& offsets, point_2d& best) const;

private:
    bool inside(int x, int y) const {
        return x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < width && static_cast<std::uint32_t>(y) < height;
    }
    // Resizes pixels to width * height and fills them with 0; throws when the
    // product does not fit an unsigned 32-bit count.
    void resize_pixels();
};
