// imagetool: the operations of the image library from the shell.
//
// Exit status: 0 done, 1 a file refused or an operation failed, 2 a usage
// error. Standard output carries only results; the library's own lines go to
// standard error (progress and notes can be dropped with --quiet). Positions on
// the command line and in the output count from the top-left corner of the
// picture, y downward, as netpbm and ImageMagick do; the library counts rows
// from the bottom, so they are turned over here.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "image_files.hpp"
#include "streams.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"
#include "verdanta/limits.hpp"
#include "verdanta/regions.hpp"
#include "verdanta/version.hpp"

namespace {

using namespace imagetool;

constexpr int done = 0;
constexpr int failed = 1;
constexpr int misused = 2;

// ---------------------------------------------------------------- helpers

// The operations that compare grey values work on the grey of a colour picture.
void make_grey(image_basic& image) {
    if (image.color_mode == 3) image.convert(1);
}

int top_value(const image_basic& image) { return image.color_mode == 2 ? 65535 : 255; }

// The --at threshold, if given. Taken before any file is read, so a usage
// error never costs a read.
std::optional<int> given_threshold(const arguments& args) {
    const std::optional<std::string> at = args.value("--at");
    if (!at) return std::nullopt;
    const int value = parse_int(*at, "--at");
    if (value < 1) throw usage_error("--at must be at least 1 (0 would make every pixel a region)");
    return value;
}

// Regions are pixels at or above the threshold; by default the upper half of the range.
int region_threshold(std::optional<int> at, const image_basic& image) {
    return at.value_or((top_value(image) + 1) / 2);
}

// False, with a line, when a result of w x h pixels passes the readers' ceiling.
bool size_allowed(double w, double h, std::string_view who) {
    const double limit = static_cast<double>(verdanta::max_pixels);
    if (w <= limit && h <= limit &&
        verdanta::pixel_count_allowed(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
        return true;
    std::cerr << who << ": the result " << std::fixed << std::setprecision(0) << w << "*" << h
              << std::defaultfloat << " exceeds the limit of " << verdanta::max_pixels << " pixels" << std::endl;
    return false;
}

// 16-bit grey to 8-bit by the high byte of each value (v / 256, rounded
// down), so that 8-bit values widened by 257 come back as they were; other
// pictures are left as they are.
void to_8_bits(image_basic& image) {
    if (image.color_mode != 2) return;
    for (int& p : image.pixels) p = std::clamp(p, 0, 65535) >> 8;
    image.color_mode = 1;
}

// OUT and the format it is written in (a prefix, --format, the extension).
output_target target_of(const arguments& args) { return output_of(args.operands()[1], args.value("--format")); }

// Writes the picture; a format that holds no 16-bit grey (BMP, JPEG) gets
// such a picture at 8 bits.
bool save(image_basic& image, const output_target& out, std::string_view who) {
    if (image.color_mode == 2 && !verdanta::image_format_writes(out.format, 2)) to_8_bits(image);
    return write_image(image, out, who);
}

rect_range whole(const image_basic& image) {
    rect_range r;
    image.rect_get(r);
    return r;
}

std::string mode_name(int mode) {
    switch (mode) {
    case 1: return "8-bit grey";
    case 2: return "16-bit grey";
    case 3: return "24-bit colour";
    default: return "unknown (" + std::to_string(mode) + ")";
    }
}

// ---------------------------------------------------------------- commands

// An Orientation by the corner that the first stored row and column show
// (as ImageMagick's -orient names them); "none" when the file does not say.
std::string orientation_name(int orientation) {
    static constexpr const char* names[] = {"top-left",  "top-right", "bottom-right", "bottom-left",
                                            "left-top",  "right-top", "right-bottom", "left-bottom"};
    if (orientation < 0) return "none";
    if (orientation >= 1 && orientation <= 8) return names[orientation - 1];
    return std::to_string(orientation) + " (unknown)";
}

// What the header says, as info prints it after the mode.
std::string header_facts(const verdanta::image_info& h) {
    std::string type(verdanta::color_type_name(h.color));
    if (h.photometric == 0) type += " (min-is-white)";
    std::string palette = "none";
    if (h.color == verdanta::color_type::palette) {
        const bool one = h.palette_size == 1;
        palette = std::to_string(h.palette_size) + (h.grey_palette ? (one ? " grey" : " greys") : (one ? " colour" : " colours"));
    }
    return ", depth " + std::to_string(h.bits_per_sample) + ", type " + type + ", palette " + palette + ", alpha " +
           (h.alpha ? "yes" : "no") + ", interlaced " + (h.interlaced ? "yes" : "no") + ", orientation " +
           orientation_name(h.orientation);
}

int run_info(const arguments& args, std::string_view who) {
    int status = done;
    const bool stats = args.flag("--stats");
    for (const std::string& file : args.operands()) {
        image_basic image;
        std::optional<verdanta::image_info> header;
        if (stats) {
            header.emplace();
            if (!read_image(image, file, who, &*header)) header.reset();
        } else {
            header = probe_image(file, who);
        }
        if (!header) {
            status = failed;
            continue;
        }
        // Sizes as stored (an Orientation may show them swapped); the mode
        // as convert reads the picture.
        results() << file << ": format " << format_title(header->format) << ", width " << header->width
                  << ", height " << header->height << ", mode "
                  << mode_name(stats ? image.color_mode : displayed_mode(*header)) << header_facts(*header);
        if (!stats) {
            results() << std::endl;
            continue;
        }
        if (image.empty()) {
            results() << ", no pixels" << std::endl;
            continue;
        }
        // Packed colour values say nothing as numbers: a colour picture is
        // described by its grey.
        const char* of = image.color_mode == 3 ? "grey " : "";
        make_grey(image);
        double deviation = 0.0, mean = 0.0;
        if (image.width == 1 && image.height == 1)
            mean = image.get(0, 0);  // the library leaves a single pixel alone
        else
            image.deviation(whole(image), deviation, mean);
        results() << ", " << of << "min " << image.min_get(INT_MAX) << ", " << of << "max "
                  << image.max_get(INT_MIN) << std::fixed << std::setprecision(3) << ", " << of << "mean " << mean
                  << ", " << of << "deviation " << deviation << std::defaultfloat << std::endl;
    }
    return status;
}

// OUT's write options from --quality (JPEG) and --compression (PNG), each
// refused for a format that has no such choice.
void take_write_options(const arguments& args, output_target& target) {
    if (const std::optional<std::string> q = args.value("--quality")) {
        const int quality = parse_int(*q, "--quality");
        if (target.format != verdanta::image_format::jpeg)
            throw usage_error("--quality applies to JPEG output; OUT is " + format_title(target.format));
        if (quality < 1 || quality > 100) throw usage_error("--quality must be 1-100");
        target.options.quality = quality;
    }
    if (const std::optional<std::string> c = args.value("--compression")) {
        const int level = parse_int(*c, "--compression");
        if (target.format != verdanta::image_format::png)
            throw usage_error("--compression applies to PNG output; OUT is " + format_title(target.format) +
                              (target.format == verdanta::image_format::tiff ? ", written uncompressed" : ""));
        if (level < 0 || level > 9) throw usage_error("--compression must be 0-9");
        target.options.compression = level;
    }
}

int run_convert(const arguments& args, std::string_view who) {
    const std::string& in = args.operands()[0];
    output_target target = target_of(args);
    take_write_options(args, target);
    const std::optional<std::string> depth = args.value("--depth");
    if (depth && *depth != "8") throw usage_error("--depth: '" + *depth + "' is not a depth imagetool writes (8)");
    image_basic image;
    if (!read_image(image, in, who)) return failed;
    if (args.flag("--grey")) make_grey(image);
    if (depth) to_8_bits(image);
    return save(image, target, who) ? done : failed;
}

int run_threshold(const arguments& args, std::string_view who) {
    const int at = parse_int(args.required("--at", "N"), "--at");
    const output_target target = target_of(args);
    image_basic image;
    if (!read_image(image, args.operands()[0], who)) return failed;
    make_grey(image);
    image.binarize(at, 255, 0);
    image.color_mode = 1;  // 0 and 255 are 8-bit values, whatever the input was
    return save(image, target, who) ? done : failed;
}

int run_stretch(const arguments& args, std::string_view who) {
    const int low = parse_int(args.required("--low", "N"), "--low");
    const int high = parse_int(args.required("--high", "N"), "--high");
    if (high <= low) throw usage_error("--high must be above --low");
    const output_target target = target_of(args);
    image_basic image;
    if (!read_image(image, args.operands()[0], who)) return failed;
    make_grey(image);
    image.scale(low, high);
    return save(image, target, who) ? done : failed;
}

int run_label(const arguments& args, std::string_view who) {
    const std::optional<int> at = given_threshold(args);
    const output_target target = target_of(args);
    if (target.format != verdanta::image_format::tiff)
        throw usage_error("the label image is a 16-bit grey TIFF: give OUT the extension .tif or .tiff");
    image_basic image;
    if (!read_image(image, args.operands()[0], who)) return failed;
    make_grey(image);
    const int threshold = region_threshold(at, image);
    image_basic labels(image.width, image.height, 2);
    const int count = args.flag("--as-traced") ? labels.labeling(image, whole(image), threshold)
                                               : labels.connected_components(image, whole(image), threshold, 8);
    if (count > 65535) {
        std::cerr << who << ": " << count
                  << " regions are more than a 16-bit label image can hold (65535); nothing written" << std::endl;
        return failed;
    }
    if (!write_image(labels, target, who)) return failed;
    results() << "regions " << count << std::endl;
    return done;
}

// A double as the shortest text that reads back as the same double.
std::string shortest(double v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

int run_regions(const arguments& args, std::string_view who) {
    const std::optional<int> at = given_threshold(args);
    const bool otsu = args.flag("--otsu");
    if (at && otsu) throw usage_error("--at and --otsu both choose the threshold: give one");
    int connectivity = 8;
    if (const std::optional<std::string> c = args.value("--connectivity")) {
        connectivity = parse_int(*c, "--connectivity");
        if (connectivity != 4 && connectivity != 8) throw usage_error("--connectivity is 4 or 8");
    }
    image_basic image;
    if (!read_image(image, args.operands()[0], who)) return failed;
    make_grey(image);
    int threshold = region_threshold(at, image);
    if (otsu) {
        const int t = verdanta::otsu_threshold(image);
        if (t < 0) return failed;
        threshold = t + 1;  // above Otsu's value, as cv2 splits
    }
    // The rows turned over, so that the library's scan runs from the top
    // row down and its rows count from the top, as the table's do.
    for (std::uint32_t y = 0; y < image.height / 2; ++y)
        std::swap_ranges(image.pixels.begin() + std::size_t{y} * image.width,
                         image.pixels.begin() + std::size_t{y + 1} * image.width,
                         image.pixels.begin() + std::size_t{image.height - 1 - y} * image.width);
    verdanta::region_table t;
    const int count = verdanta::connected_components(nullptr, image, whole(image), threshold, connectivity, t,
                                                     {verdanta::region_columns::all, verdanta::view_of(image)});
    if (count < 0) return failed;
    std::ostream& out = results();
    out << "label,area,bbox-0,bbox-1,bbox-2,bbox-3,centroid-0,centroid-1,orientation,axis_major_length,"
           "axis_minor_length,eccentricity,intensity_mean,intensity_min,intensity_max,intensity_sum\n";
    for (std::size_t i = 0; i < t.size(); ++i)
        out << i + 1 << ',' << t.area[i] << ',' << t.box_min_row[i] << ',' << t.box_min_col[i] << ','
            << t.box_end_row[i] << ',' << t.box_end_col[i] << ',' << shortest(t.centroid_row[i]) << ','
            << shortest(t.centroid_col[i]) << ',' << shortest(t.orientation[i]) << ','
            << shortest(t.axis_major_length[i]) << ',' << shortest(t.axis_minor_length[i]) << ','
            << shortest(t.eccentricity[i]) << ',' << shortest(t.intensity_mean[i]) << ',' << t.intensity_min[i]
            << ',' << t.intensity_max[i] << ',' << t.intensity_sum[i] << '\n';
    out.flush();
    return out ? done : failed;
}

// The holes of the 8-connected regions: the 4-connected parts of dim pixels
// (with 8-connected regions, dim pixels meet only along edges) that no edge
// of the picture reaches. Counted among the parts of the dim pixels and the
// frame of positions around the picture, which joins every part that
// reaches an edge into one.
int hole_count(const image_basic& image, int threshold) {
    image_basic dim = image;  // the dim pixels at or above 0, like the positions beyond the picture
    for (int& p : dim.pixels) p = p < threshold ? 0 : -1;
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    image_basic none;
    return none.connected_components(dim, rect_range(-1, w, -1, h), 0, 4) - 1;
}

int run_border(const arguments& args, std::string_view who) {
    const std::optional<int> at = given_threshold(args);
    const output_target target = target_of(args);
    image_basic image;
    if (!read_image(image, args.operands()[0], who)) return failed;
    make_grey(image);
    image_basic marks(image.width, image.height, 1);
    const int threshold = region_threshold(at, image);
    const int traces = marks.border(image, whole(image), threshold, 0);
    if (!write_image(marks, target, who)) return failed;
    if (args.flag("--as-traced")) {
        results() << "borders " << traces << std::endl;
    } else {
        // One outer border for each region and one border for each hole.
        image_basic none;  // counts only: no output pixel to write
        const int regions = none.connected_components(image, whole(image), threshold, 8);
        const int holes = hole_count(image, threshold);
        results() << "borders " << regions + holes << ", regions " << regions << ", holes " << holes << std::endl;
    }
    return done;
}

int run_match(const arguments& args, std::string_view who) {
    const auto [x, y] = parse_pair(args.required("--near", "X,Y"), "--near");
    const std::optional<std::string> radius_text = args.value("--radius");
    const int radius = radius_text ? parse_int(*radius_text, "--radius") : 8;
    if (radius < 0) throw usage_error("--radius must not be negative");

    image_basic image, templ;
    if (!read_image(image, args.operands()[0], who) || !read_image(templ, args.operands()[1], who)) return failed;
    if (image.empty() || templ.empty()) {
        std::cerr << who << ": " << (image.empty() ? args.operands()[0] : args.operands()[1]) << " has no pixels"
                  << std::endl;
        return failed;
    }
    make_grey(image);
    make_grey(templ);
    const std::int64_t w = image.width, h = image.height, tw = templ.width, th = templ.height;
    if (x < 0 || y < 0 || x >= w || y >= h)
        throw usage_error("--near " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                          std::to_string(w) + "x" + std::to_string(h) + " image");
    const std::string sizes = "the " + std::to_string(tw) + "x" + std::to_string(th) + " template";
    if (tw > w || th > h) {
        std::cerr << who << ": " << sizes << " does not fit in the " << w << "x" << h << " image" << std::endl;
        return failed;
    }
    // Only places where the template lies wholly inside the picture count: at
    // a place that overlaps it in part, the coefficient describes the overlap
    // alone, and a sliver of two pixels correlates perfectly.
    const std::int64_t x0 = std::max<std::int64_t>(0, x - radius), x1 = std::min(w - tw, x + std::int64_t{radius});
    const std::int64_t y0 = std::max<std::int64_t>(0, y - radius), y1 = std::min(h - th, y + std::int64_t{radius});
    if (x0 > x1 || y0 > y1) {
        std::cerr << who << ": no place within " << radius << " pixels of " << x << "," << y << " holds " << sizes
                  << " wholly inside the " << w << "x" << h << " image" << std::endl;
        return failed;
    }
    // The valid places form a rectangle, searched by the library in its own
    // order: rows from the bottom of the picture up, each from the left, so
    // that among equal coefficients the lowest place wins, then the leftmost.
    const rect_range r1(0, static_cast<int>(tw - 1), 0, static_cast<int>(th - 1));
    const rect_range places(static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(h - y1 - th),
                            static_cast<int>(h - y0 - th));
    point_2d at;
    const double best = templ.correlation_search_area(image, r1, r1, places, at);
    const std::int64_t bx = at.x, by = h - at.y - th;
    if (!(best > 0.0)) {
        std::cerr << who << ": nothing within " << radius << " pixels of " << x << "," << y
                  << " matches the template (no positive coefficient)" << std::endl;
        return failed;
    }
    results() << "position " << bx << "," << by << ", offset " << bx - x << "," << by - y << ", coefficient "
              << std::fixed << std::setprecision(6) << best << std::defaultfloat << std::endl;
    return done;
}

// The canvas side that holds a turned picture whose bounding box is "extent"
// wide, as ImageMagick's -rotate sizes it: at least one pixel more, and of
// the same parity as the side "side" it comes from, so that the centre stays
// on the pixel grid.
double canvas_side(double extent, std::uint32_t side) {
    double n = std::ceil(extent + 1.0 - 1e-9);
    if (std::fmod(n - side, 2.0) != 0.0) n += 1.0;
    return n;
}

int run_rotate(const arguments& args, std::string_view who) {
    const double degrees = parse_real(args.required("--degrees", "D"), "--degrees");
    const output_target target = target_of(args);
    image_basic image;
    if (!read_image(image, args.operands()[0], who)) return failed;
    // Within one turn, so that -90 or 450 get the exact quarter-turn values
    // rather than a cosine of about 6e-17 that truncation would show.
    double within = std::fmod(degrees, 360.0);
    if (within < 0.0) within += 360.0;
    if (within == 360.0) within = 0.0;  // a tiny negative angle, rounded up
    double w = image.width, h = image.height;
    // A picture without pixels keeps its sides at every angle, so that the
    // writer refuses it alike (a turned canvas would come out black).
    if (!args.flag("--keep-size") && !image.empty()) {
        if (within == 90.0 || within == 270.0) {
            std::swap(w, h);
        } else if (within != 0.0 && within != 180.0) {
            const double c = std::abs(std::cos(within * std::numbers::pi / 180.0));
            const double s = std::abs(std::sin(within * std::numbers::pi / 180.0));
            const double bw = image.width * c + image.height * s, bh = image.width * s + image.height * c;
            w = canvas_side(bw, image.width);
            h = canvas_side(bh, image.height);
        }
    }
    if (!size_allowed(w, h, who)) return failed;
    // The library maps each output pixel to a source position and truncates
    // it toward zero. Nearest-pixel sampling wants floor(v + 1/2): with the
    // source moved one pixel up and right onto a border of 0, v + 3/2 is
    // positive wherever the sample can fall on the picture, so truncation is
    // that floor there, and just outside it finds the border.
    image_basic framed(image.width + 1, image.height + 1, image.color_mode);
    for (std::uint32_t y = 0; y < image.height; ++y)
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * image.width), image.width,
                    framed.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * std::size_t{framed.width} + 1));
    // About the exact centres ((w-1)/2, (h-1)/2) of both pictures, which are
    // half pixels for even sizes: points of the output go to doubled
    // coordinates around its centre, turn there, and come back halved around
    // the input's centre. All steps are exact for the quarter turns.
    const int in_w1 = static_cast<int>(image.width) - 1, in_h1 = static_cast<int>(image.height) - 1;
    const int out_w1 = static_cast<int>(w) - 1, out_h1 = static_cast<int>(h) - 1;
    matrix_2d from_doubled, turn, to_doubled;
    from_doubled.linear(point_2d(-out_w1, -out_h1), point_2d(0, 0), 0.5, 0.5);
    turn.rotation(within);
    to_doubled.linear(point_2d(0, 0), point_2d(-in_w1 - 3, -in_h1 - 3), 2.0, 2.0);
    matrix_2d transform = from_doubled;
    transform.compound(turn);
    transform.compound(to_doubled);
    image_basic turned(static_cast<unsigned>(w), static_cast<unsigned>(h), image.color_mode);
    turned.copy(framed, transform);
    return save(turned, target, who) ? done : failed;
}

int run_scale(const arguments& args, std::string_view who) {
    const double by = parse_real(args.required("--by", "S"), "--by");
    if (by <= 0.0) throw usage_error("--by must be above 0");
    const output_target target = target_of(args);
    image_basic image;
    if (!read_image(image, args.operands()[0], who)) return failed;
    const double w = std::round(image.width * by), h = std::round(image.height * by);
    if (w < 1.0 || h < 1.0) {
        std::cerr << who << ": scaling " << image.width << "x" << image.height << " by " << by << " leaves no pixels"
                  << std::endl;
        return failed;
    }
    if (!size_allowed(w, h, who)) return failed;
    // Each output pixel takes the input pixel under its centre, with the
    // rounded size setting the factor of each axis; a centre on a pixel
    // boundary takes the pixel left of it or above it as displayed, as
    // ImageMagick's -sample does. With rows counted from the bottom and
    // f = size_out / size_in:
    //   x_in = (x + 1/2 - 1/m) / f
    //   y_in = height_in + (y + 1/2 + 1/m - height_out) / f
    // built as x -> m x + c (c whole) followed by x -> x / (m f) + height_in.
    constexpr int m = 1 << 16;
    const double fx = w / image.width, fy = h / image.height;
    matrix_2d spread, shrink;
    spread.linear(point_2d(m / 2 - 1, m / 2 + 1), point_2d(0, static_cast<int>(h)), 1.0 / m, 1.0 / m);
    shrink.linear(point_2d(0, static_cast<int>(image.height)), point_2d(0, 0), m * fx, m * fy);
    matrix_2d transform = spread;
    transform.compound(shrink);
    image_basic scaled(static_cast<unsigned>(w), static_cast<unsigned>(h), image.color_mode);
    scaled.copy(image, transform);
    return save(scaled, target, who) ? done : failed;
}

// ---------------------------------------------------------------- the table

struct command {
    std::string_view name;
    std::string_view synopsis;
    std::string_view summary;
    std::string_view details;
    command_shape shape;
    int (*run)(const arguments&, std::string_view who);
};

const std::vector<command>& commands() {
    static const std::vector<command> table = {
        {"info", "FILE... [--stats]", "what a file holds: format, size, depth, colours",
         "Prints one line per FILE (- for standard input) from its header alone, without\n"
         "reading the pixels: \"FILE: format F, width W, height H, mode M, depth D, type T,\n"
         "palette P, alpha A, interlaced I, orientation O\". F is the format by the file's\n"
         "signature; W and H the sides as stored (an orientation of left-top and after\n"
         "shows them swapped); M the colour mode that convert reads (8-bit grey, 16-bit\n"
         "grey or 24-bit colour; an 8-bit BMP whose palette holds a colour counts as\n"
         "colour); D the bits of a stored sample (1, 2, 4, 8 or 16; of a palette index,\n"
         "for a palette); T how the colours are stored (grey, with \"(min-is-white)\" for\n"
         "such a TIFF; RGB; palette; YCbCr, CMYK or YCCK for a JPEG); P \"none\", or the\n"
         "palette's entries as \"N greys\" or \"N colours\"; A \"yes\" when the file holds\n"
         "transparency (an alpha channel or a PNG tRNS chunk), which is dropped on\n"
         "reading; I \"yes\" for an interlaced PNG or a progressive JPEG; O the corner of\n"
         "the first stored row and column (top-left, top-right, bottom-right, bottom-left,\n"
         "left-top, right-top, right-bottom, left-bottom) from a TIFF's Orientation tag or\n"
         "a JPEG's EXIF, \"none\" when the file does not say. A file that cannot be read is\n"
         "reported and skipped, and the status is then 1.\n"
         "  --stats   read the pixels too, and add the minimum, maximum, mean and\n"
         "            standard deviation (over all pixels, divided by their count) of\n"
         "            their values, as convert reads them; a colour picture is\n"
         "            described by its grey (0.299 R + 0.587 G + 0.114 B), and M is then\n"
         "            the mode of the pixels read\n",
         {{"FILE"}, true, {}, {"--stats"}}, run_info},
        {"convert", "IN OUT [--grey] [--depth 8] [--quality Q] [--compression N]",
         "write IN in another format",
         "Reads IN (any format imagetool reads, - for standard input) and writes it to\n"
         "OUT in the format that OUT's prefix, --format or extension names (- for\n"
         "standard output). BMP and JPEG hold 8-bit grey and 24-bit colour: a 16-bit\n"
         "grey picture goes there at 8 bits, as with --depth 8. A TIFF or JPEG is\n"
         "turned upright by its Orientation (the TIFF tag, the JPEG's EXIF) unless\n"
         "--as-stored is given. TIFF and BMP are written uncompressed.\n"
         "  --grey            turn a colour picture into 8-bit grey first\n"
         "  --depth 8         turn 16-bit grey into 8-bit grey by the high byte of each\n"
         "                    value (v / 256, rounded down); other pictures stay as they\n"
         "                    are\n"
         "  --quality Q       JPEG OUT only: the quality, 1-100 (default 90)\n"
         "  --compression N   PNG OUT only: the level, 0 (stored rows) to 9\n"
         "                    (smallest, slowest); default 1, the fastest compression\n",
         {{"IN", "OUT"}, false, {"--depth", "--format", "--quality", "--compression"}, {"--grey"}}, run_convert},
        {"threshold", "IN OUT --at N", "255 where IN is at least N, else 0",
         "Writes an 8-bit grey picture that is 255 where IN is at least N and 0\n"
         "elsewhere. A colour picture is turned grey first.\n",
         {{"IN", "OUT"}, false, {"--at", "--format"}, {}}, run_threshold},
        {"stretch", "IN OUT --low N --high N", "stretch values to the full range",
         "Stretches the values from --low to --high onto the full grey range (0-255, or\n"
         "0-65535 for 16-bit grey): values up to --low become 0, values from --high up\n"
         "the top of the range. --high must be above --low. A colour picture is turned\n"
         "into 8-bit grey first.\n",
         {{"IN", "OUT"}, false, {"--low", "--high", "--format"}, {}}, run_stretch},
        {"label", "IN OUT [--at N] [--as-traced]", "number the bright regions",
         "Numbers the 8-connected regions of pixels at least N (N at least 1; by default\n"
         "128, or 32768 for 16-bit grey): each region gets one number, 1, 2, 3... in the\n"
         "order that a row-by-row scan from the bottom row of the picture up, each row\n"
         "left to right, meets them. Writes the numbers to OUT as a 16-bit grey TIFF (0\n"
         "outside the regions, holes included) and prints \"regions COUNT\". Such a TIFF\n"
         "holds at most 65535 labels: with more regions nothing is written and the\n"
         "status is 1. A colour picture is turned grey first.\n"
         "  --as-traced   keep the library's labels as its border tracing gives them,\n"
         "                and print their count; it may give one region several labels\n"
         "                (beside a hole behind a wall one pixel thick, for instance)\n",
         {{"IN", "OUT"}, false, {"--at", "--format"}, {"--as-traced"}}, run_label},
        {"regions", "IN [--at N | --otsu] [--connectivity 4|8]", "measure the bright regions, as CSV",
         "Measures the regions of pixels at least N (N at least 1; by default 128, or\n"
         "32768 for 16-bit grey), joined to their 8 neighbours or, with --connectivity 4,\n"
         "to the 4 that share an edge, and prints them as CSV on standard output: a\n"
         "header line, then one line per region, numbered 1, 2, 3... in the order that a\n"
         "row-by-row scan from the top row down, each row left to right, meets them. The\n"
         "columns are named as scikit-image's regionprops_table names them: label, area,\n"
         "bbox-0 to bbox-3 (first row, first column, last row + 1, last column + 1),\n"
         "centroid-0 and centroid-1 (row, column), orientation, axis_major_length,\n"
         "axis_minor_length, eccentricity, and the mean, least, greatest and sum of the\n"
         "picture's own values over the region. Rows count from the top. A colour\n"
         "picture is turned grey first. IN may be - for standard input.\n"
         "  --otsu   Otsu's threshold instead of N: the regions are the pixels above\n"
         "           Otsu's value, as cv2.threshold with THRESH_OTSU splits them\n",
         {{"IN"}, false, {"--at", "--connectivity"}, {"--otsu"}}, run_regions},
        {"border", "IN OUT [--at N] [--as-traced]", "mark the borders of the bright regions",
         "Traces the borders of the 8-connected regions of pixels at least N (N at least\n"
         "1; by default 128, or 32768 for 16-bit grey) into an 8-bit grey picture: 255 on\n"
         "borders whose trace began at a pixel with a dim left neighbour (outer borders),\n"
         "128 on borders begun at a pixel with a dim right neighbour (borders of holes),\n"
         "0 elsewhere. Prints \"borders B, regions R, holes H\": R regions, H holes (dim\n"
         "pixels, joined along edges, that are enclosed by a region) and B = R + H\n"
         "borders, one around each. A colour picture is turned grey first.\n"
         "  --as-traced   print \"borders COUNT\", the number of traces the library\n"
         "                started, which may count one border more than once\n",
         {{"IN", "OUT"}, false, {"--at", "--format"}, {"--as-traced"}}, run_border},
        {"match", "IMAGE TEMPLATE --near X,Y [--radius N]", "find TEMPLATE in IMAGE near X,Y",
         "Lays TEMPLATE's top-left corner on X,Y of IMAGE (pixels from IMAGE's top-left\n"
         "corner, y downward; X,Y must lie in IMAGE), moves it by every offset of up to N\n"
         "pixels each way (default 8) that keeps the whole template inside IMAGE, and\n"
         "prints the best place by the normalised correlation coefficient as\n"
         "\"position X,Y, offset DX,DY, coefficient C\", in the same top-left coordinates.\n"
         "Places where the template would stick out of IMAGE are not considered, as\n"
         "OpenCV's matchTemplate does: such a place would be judged on its overlap alone.\n"
         "Among equal coefficients the lowest place wins, then the leftmost. The status is\n"
         "1 when TEMPLATE is larger than IMAGE, when no offset within N keeps it inside,\n"
         "or when no place gives a positive coefficient. Colour pictures are turned grey\n"
         "first.\n",
         {{"IMAGE", "TEMPLATE"}, false, {"--near", "--radius"}, {}}, run_match},
        {"rotate", "IN OUT --degrees D [--keep-size]", "turn about the centre",
         "Turns the picture by D degrees about its centre, clockwise as displayed for a\n"
         "positive D, onto a canvas that holds the whole turned picture, sized as\n"
         "ImageMagick's -rotate sizes it: quarter turns swap or keep the sides and move\n"
         "every pixel exactly; other angles take the bounding box of the turned picture\n"
         "and at least one pixel more, each side keeping the parity of IN's. What comes\n"
         "from outside IN is 0. OUT has IN's colour mode; each pixel is taken from the\n"
         "input without interpolation.\n"
         "  --keep-size   keep IN's width and height, cutting off what falls outside\n",
         {{"IN", "OUT"}, false, {"--degrees", "--format"}, {"--keep-size"}}, run_rotate},
        {"scale", "IN OUT --by S", "resize by a factor",
         "Resizes the picture by the factor S (above 0): OUT is S times IN's width and\n"
         "height, rounded, in IN's colour mode, each pixel taken from the input pixel\n"
         "under its centre (no interpolation; on a boundary, the pixel left of it or\n"
         "above it), as ImageMagick's -sample does.\n",
         {{"IN", "OUT"}, false, {"--by", "--format"}, {}}, run_scale},
    };
    return table;
}

void program_help() {
    // The formats as the library's table has them.
    std::string read, written;
    for (const verdanta::image_format f : verdanta::image_formats()) {
        if (verdanta::image_format_readable(f)) read += (read.empty() ? "" : ", ") + format_title(f);
        if (verdanta::image_format_writable(f)) written += (written.empty() ? "" : ", ") + format_title(f);
    }
    results() << "Usage: imagetool [--quiet] COMMAND [ARGS...]\n"
                 "Runs an operation of the Verdanta image library on picture files. Reads "
              << read
              << ",\nrecognised by their first bytes; writes " << written
              << ",\nchosen by OUT's extension (" << written_extensions()
              << "),\nby a prefix such as png:OUT, or by --format NAME. IN may be - for standard\n"
                 "input, OUT - for standard output (with a prefix, png:-, or --format). OUT is\n"
                 "replaced only by a complete file and may be IN; when SIGINT, SIGTERM or SIGHUP\n"
                 "ends a write, the unfinished file is removed and OUT stays as it was. An 8-bit\n"
                 "BMP is read in the colours of its palette (8-bit grey for a grey palette, else\n"
                 "24-bit colour); one whose pixels lie beyond its palette, or of 1 or 4 bits per\n"
                 "pixel, is refused. A TIFF is taken as viewers show it: min-is-white samples\n"
                 "inverted, and turned upright by its Orientation, as a JPEG is by its EXIF\n"
                 "orientation. 16-bit grey goes to BMP and JPEG at 8 bits, by the high byte.\n\n"
                 "Commands:\n";
    for (const command& c : commands()) {
        const std::string head = std::string(c.name) + " " + std::string(c.synopsis);
        // A long synopsis stands on its own line, the summary in the column below.
        if (head.size() >= 46)
            results() << "  " << head << "\n" << std::string(48, ' ') << c.summary << "\n";
        else
            results() << "  " << std::left << std::setw(46) << head << c.summary << "\n";
    }
    results() << "\nOptions:\n"
                 "  -q, --quiet     drop the library's progress lines and notes (errors stay);\n"
                 "                  also accepted after the command\n"
                 "  --as-stored     keep the samples as stored: a TIFF's neither inverted for\n"
                 "                  min-is-white nor turned by its Orientation, a JPEG's not\n"
                 "                  turned by its EXIF orientation; also accepted after the\n"
                 "                  command\n"
                 "  --format NAME   the format of OUT (tiff, bmp, png, jpeg), whatever its\n"
                 "                  extension; needed for - as OUT unless it has a prefix\n"
                 "  -h, --help      show this help; 'imagetool COMMAND --help' describes one\n"
                 "                  command\n"
                 "  --version       show the version\n\n"
                 "Positions count from the top-left corner of the picture, y downward. Standard\n"
                 "output carries only results: info lines, \"regions N\", \"borders ...\", the\n"
                 "match; or the picture, when OUT is -, and the results then go to standard\n"
                 "error. The library's progress lines and notes (\"[image_basic::...] ...\") go\n"
                 "to standard error unless --quiet is given; its errors go there as the tool's\n"
                 "own, naming the file once: \"imagetool COMMAND: FILE: message\", or\n"
                 "\"imagetool COMMAND: message\" where the library's message names it\n"
                 "(\"imagetool info: Error opening a.tif: No such file or directory\").\n"
                 "Exit status: 0 done, 1 a file refused or an operation failed, 2 a usage error;\n"
                 "ended by a signal, the status is the signal's.\n"
              << std::flush;
}

int usage(std::string_view who, const std::string& problem, std::string_view synopsis) {
    std::cerr << who << ": " << problem << "; usage: imagetool " << synopsis << std::endl;
    return misused;
}

bool is_quiet(const std::string& a) { return a == "--quiet" || a == "-q"; }
bool is_as_stored(const std::string& a) { return a == "--as-stored"; }

}  // namespace

int main(int argc, char** argv) {
    route_streams();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    constexpr std::string_view program_synopsis = "COMMAND [ARGS...] (imagetool --help lists the commands)";
    bool quiet = false, as_stored = false;
    while (!args.empty() && (is_quiet(args[0]) || is_as_stored(args[0]))) {
        (is_quiet(args[0]) ? quiet : as_stored) = true;
        args.erase(args.begin());
    }
    if (args.empty()) return usage("imagetool", "no command given", program_synopsis);
    if (args[0] == "--version") {
        results() << "imagetool " << VERDANTA_VERSION_STRING << "\n"
                  << "Part of Verdanta: a raster image library and its grass meadow.\n"
                  << std::flush;
        return done;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args.size() == 1 || args[0] != "help") {
            program_help();
            return done;
        }
        args = {args[1], "--help"};  // "imagetool help CMD"
    }
    const command* chosen = nullptr;
    for (const command& c : commands())
        if (c.name == args[0]) chosen = &c;
    if (!chosen) return usage("imagetool", "unknown command '" + args[0] + "'", program_synopsis);

    const std::string who = "imagetool " + std::string(chosen->name);
    const std::string synopsis = std::string(chosen->name) + " " + std::string(chosen->synopsis);
    args.erase(args.begin());
    if (wants_help(args)) {
        results() << "usage: imagetool " << synopsis << "\n" << chosen->details << std::flush;
        return done;
    }
    try {
        // --quiet may also follow the command, like its own options.
        command_shape shape = chosen->shape;
        shape.flags.push_back("--quiet");
        shape.flags.push_back("-q");
        shape.flags.push_back("--as-stored");
        const arguments given(args, shape);
        set_quiet(quiet || given.flag("--quiet") || given.flag("-q"));
        set_as_stored(as_stored || given.flag("--as-stored"));
        return chosen->run(given, who);
    } catch (const usage_error& e) {
        return usage(who, e.what(), synopsis);
    } catch (const std::bad_alloc&) {
        // Includes sizes that cannot be stored at all (bad_array_new_length).
        std::cerr << who << ": out of memory" << std::endl;
        return failed;
    }
}
