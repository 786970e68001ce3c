// image_basic: a raster of int pixels with a colour mode, and every image
// operation of the library as a member.
//
// Conventions shared by all operations:
//  - image row 0 is the bottom row of a picture;
//  - reads outside the image give 0, writes outside it are dropped;
//  - operations that can fail return 0 on success and -1 on failure and write
//    one diagnostic line "[image_basic::operation] message" (errors to
//    standard error, progress to standard output);
//  - pixels always holds exactly width * height entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "verdanta/bmp_info_header.hpp"
#include "verdanta/geometry.hpp"
#include "verdanta/matrix_2d.hpp"
#include "verdanta/pixel_array.hpp"

class image_basic {
public:
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Row-major: pixel (x, y) is pixels[x + y * width]. A std::vector<int>
    // look-alike whose large arrays sit on huge pages (verdanta/pixel_array.hpp).
    verdanta::pixel_array pixels;
    int color_mode = 1;       // 1 = 8-bit grey, 2 = 16-bit grey, 3 = 24-bit colour (R | G<<8 | B<<16)

    // --- record -----------------------------------------------------------
    // A width * height that does not fit an unsigned 32-bit count throws
    // std::bad_array_new_length, like any other storage that cannot be had.
    image_basic() = default;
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

    // Resizes and zero-fills; mode 0 keeps the present colour mode.
    void initialize(unsigned width, unsigned height, int mode);
    void initialize(const rect_range& r, int mode);

    int empty() const { return width == 0 || height == 0 ? 1 : 0; }
    void erase();

    int get(int x, int y) const {
        return inside(x, y) ? pixels[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * width] : 0;
    }
    int get(point_2d& p) const { return get(p.x, p.y); }
    void set(int x, int y, int value) {
        if (inside(x, y)) pixels[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * width] = value;
    }
    void set(point_2d& p, int value) { set(p.x, p.y, value); }

    void rect_get(rect_range& r) const;
    // Clamps r into the image and orders its bounds; -1 when it is then a single pixel.
    int clip_rect(rect_range& r) const;

    // --- pixel operations and statistics ------------------------------------
    int convert(int mode);
    void scale(int low, int high);
    int transpose(int from, int to);
    void binarize(const image_basic& source, const rect_range& r, int threshold, int high_value, int low_value);
    void binarize(int threshold, int high_value, int low_value);
    void copy(const image_basic& source, const rect_range& r, const point_2d& at);
    double average(const rect_range& r) const;
    void deviation(const rect_range& r, double& deviation_out, double& mean_out) const;
    int max_get(int start) const;
    int min_get(int start) const;
    int count_pixel(int value) const;
    int point_center(point_2d& center, int value) const;

    // --- affine resampling --------------------------------------------------
    void copy(const image_basic& source, const matrix_2d& transform);

    // --- files --------------------------------------------------------------
    int file_read_tiff(const std::string& file_name);
    int file_write_tiff(const std::string& file_name) const;
    void ifd_preparation(unsigned char* entry, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                         std::uint32_t value) const;
    int file_write_bitmap(const std::string& file_name) const;
    int file_read_bitmap(const std::string& file_name);
    int file_read_pgm(const std::string& file_name);
    int file_read(const std::string& file_name);

    // --- drawing and line sampling -----------------------------------------
    void line_draw(const point_2d& from, const point_2d& to, int value);
    void cross_draw(const point_2d& centre, int arm_length, int value);
    void rect_draw(const rect_range& r, int value);
    void line_draw(const std::vector<point_2d>& points, int value);
    void line_draw(const point_2d& from, const point_2d& to, const std::vector<int>& values);
    void line_get(const point_2d& from, const point_2d& to, std::vector<int>& values) const;

    // --- border tracing and labelling (called on the output image) ----------
    int border_trace8(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                      int mark_value, int first_code);
    int border_trace4(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                      int mark_value, int first_code);
    int border(const image_basic& source, const rect_range& r, int threshold, int unused);
    int labeling(const image_basic& source, const rect_range& r, int threshold);

    // --- correlation ---------------------------------------------------------
    double correlation(const image_basic& second, rect_range& r1, rect_range& r2) const;
    double correlation(const image_basic& second, const point_2d& place) const;
    double correlation_search(const image_basic& second, rect_range& r1, rect_range& r2, int n) const;

private:
    bool inside(int x, int y) const {
        return x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < width && static_cast<std::uint32_t>(y) < height;
    }
    // Resizes pixels to width * height and fills them with 0; throws when the
    // product does not fit an unsigned 32-bit count.
    void resize_pixels();
};
