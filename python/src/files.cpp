// Files: the library's read, probe and write with their lines and refusals
// turned into Python's terms.
#include "files.hpp"

#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "arrays.hpp"
#include "lines.hpp"

namespace verdanta_python {

namespace {

// The format called `name`; raises ValueError for a name no format has.
verdanta::image_format format_named(const std::string& name) {
    const verdanta::image_format f = verdanta::image_format_named(name);
    if (f == verdanta::image_format::unknown) throw py::value_error("no picture format is named '" + name + "'");
    return f;
}

// Bytes in one block, from any object that offers them (bytes, bytearray,
// memoryview, a uint8 array); the buffer is held while the library reads.
std::pair<const unsigned char*, std::size_t> bytes_of(const py::buffer_info& info) {
    if (info.ndim > 1 || (info.ndim == 1 && info.strides[0] != info.itemsize))
        throw py::type_error("the picture's bytes must lie in one contiguous block");
    return {static_cast<const unsigned char*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize)};
}

}  // namespace

image_basic read_from_path(const std::string& path, bool bmp_palette) {
    std::vector<kept_line> lines;
    image_basic im;
    verdanta::read_options options;
    options.bmp_palette = bmp_palette;
    if (run(lines, [&] { return im.file_read(path, options); }) != 0) raise_refusal(lines, "image_basic::file_read");
    return im;
}

image_basic read_from_bytes(const py::buffer& data, const std::string& name, bool bmp_palette) {
    const py::buffer_info info = data.request();
    const auto [bytes, size] = bytes_of(info);
    std::vector<kept_line> lines;
    image_basic im;
    verdanta::read_options options;
    options.bmp_palette = bmp_palette;
    if (run(lines, [&] { return im.file_read(bytes, size, name, options); }) != 0)
        raise_refusal(lines, "image_basic::file_read");
    return im;
}

py::tuple header_of(py::handle source, const std::string& name) {
    std::vector<kept_line> lines;
    std::optional<verdanta::image_info> info;
    if (py::isinstance<py::str>(source)) {
        const std::string path = source.cast<std::string>();
        info = run(lines, [&] { return verdanta::image_info_of(path); });
    } else {
        const py::buffer_info b = py::reinterpret_borrow<py::buffer>(source).request();
        const auto [bytes, size] = bytes_of(b);
        info = run(lines, [&] { return verdanta::image_info_of(bytes, size, name); });
    }
    if (!info) raise_refusal(lines, "image_basic::image_info_of");
    return py::make_tuple(std::string(verdanta::image_format_name(info->format)), info->width, info->height,
                          info->color_mode, info->bits_per_sample, info->photometric, info->orientation);
}

py::object write_image(py::handle image, py::object format_name, py::object path, const std::string& name, int quality,
                       int compression) {
    std::optional<image_basic> held;
    const image_basic& im = image_arg(image, held);
    verdanta::image_format format = verdanta::image_format::tiff;
    if (!format_name.is_none()) {
        format = format_named(format_name.cast<std::string>());
    } else if (!path.is_none()) {
        format = verdanta::image_format_of_path(path.cast<std::string>());
        if (format == verdanta::image_format::unknown)
            throw py::value_error("no format for '" + path.cast<std::string>() + "': name one with format=");
    }
    verdanta::write_options options;
    options.quality = quality;
    options.compression = compression;
    std::vector<kept_line> lines;
    if (!path.is_none()) {
        const std::string p = path.cast<std::string>();
        if (run(lines, [&] { return im.file_write(p, format, options); }) != 0)
            raise_refusal(lines, "image_basic::file_write");
        return py::none();
    }
    std::ostringstream out;
    if (run(lines, [&] { return im.file_write(out, format, name, options); }) != 0)
        raise_refusal(lines, "image_basic::file_write");
    const std::string bytes = std::move(out).str();
    return py::bytes(bytes.data(), bytes.size());
}

py::tuple formats_that(bool (*can)(verdanta::image_format)) {
    py::list names;
    for (auto f : {verdanta::image_format::tiff, verdanta::image_format::bmp, verdanta::image_format::pgm,
                   verdanta::image_format::png, verdanta::image_format::jpeg})
        if (can(f)) names.append(std::string(verdanta::image_format_name(f)));
    return py::tuple(names);
}

}  // namespace verdanta_python
