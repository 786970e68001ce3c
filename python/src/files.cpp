// Files: the library's read, probe and write with their lines and refusals
// turned into Python's terms.
#include "files.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "arrays.hpp"
#include "lines.hpp"
#include "verdanta/typed_image.hpp"

namespace verdanta_python {

namespace {

// The format called `name`; raises ValueError for a name no format has.
verdanta::image_format format_named(const std::string& name) {
    // An unknown name comes back as a value, not an exception, so it is turned into one here
    // before a caller can write with it.
    const verdanta::image_format f = verdanta::image_format_named(name);
    if (f == verdanta::image_format::unknown) throw py::value_error("no picture format is named '" + name + "'");
    return f;
}

// Bytes in one block, from any object that offers them (bytes, bytearray,
// memoryview, a uint8 array); the buffer is held while the library reads.
std::pair<const unsigned char*, std::size_t> bytes_of(const py::buffer_info& info) {
    // A step other than one item means gaps or reversed order, as in a memoryview sliced [::2],
    // and the library reads straight through from the pointer. A zero-dimensional buffer is a
    // single item and passes.
    if (info.ndim > 1 || (info.ndim == 1 && info.strides[0] != info.itemsize))
        throw py::type_error("the picture's bytes must lie in one contiguous block");
    // The size is in bytes, not items: ten 2-byte items give 20. The pointer is borrowed from info
    // and must not outlive it.
    return {static_cast<const unsigned char*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize)};
}

}  // namespace

image_basic read_from_path(const std::string& path, bool bmp_palette) {
    std::vector<kept_line> lines;
    image_basic im;
    verdanta::read_options options;
    options.bmp_palette = bmp_palette;
    // The lines gathered during the read are kept outside the lambda so that a nonzero result can
    // be raised together with them.
    if (run(lines, [&] { return im.file_read(path, options); }) != 0) raise_refusal(lines, "image_basic::file_read");
    return im;
}

image_basic read_from_bytes(const py::buffer& data, const std::string& name, bool bmp_palette) {
    // This object holds the caller's buffer until the function returns; bytes points into it, so
    // it has to stay alive across the read.
    const py::buffer_info info = data.request();
    const auto [bytes, size] = bytes_of(info);
    std::vector<kept_line> lines;
    image_basic im;
    verdanta::read_options options;
    options.bmp_palette = bmp_palette;
    // Bytes carry no path, so name is handed over with them.
    if (run(lines, [&] { return im.file_read(bytes, size, name, options); }) != 0)
        raise_refusal(lines, "image_basic::file_read");
    return im;
}

// A str is taken as a path and anything else as the picture's own bytes. An object that is
// neither, such as a pathlib.Path, fails at the buffer request.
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
    // The optional is dereferenced just below, so raise_refusal must leave by throwing.
    if (!info) raise_refusal(lines, "image_basic::image_info_of");
    // The fields are told apart by position alone, so changing their order changes the meaning for
    // whoever unpacks the tuple.
    return py::make_tuple(std::string(verdanta::image_format_name(info->format)), info->width, info->height,
                          info->color_mode, info->bits_per_sample, info->photometric, info->orientation);
}

py::object write_image(py::handle image, py::object format_name, py::object path, const std::string& name, int quality,
                       int compression) {
    // When image is an ordinary array, im refers to the copy inside held, so held must live until
    // the write is done. For an Image or its whole view it stays empty and the pixels are used in
    // place.
    std::optional<image_basic> held;
    const image_basic& im = image_arg(image, held);
    // An explicit format name wins over the path's own format: "png" with a path ending in .bmp
    // writes PNG. TIFF remains only when neither a name nor a path is given.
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
    // With a path the result is None and name goes unused; without one the encoded file is
    // returned as bytes and name goes to the writer.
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
    // The length is passed explicitly, since encoded pictures hold zero bytes that would end a C
    // string early.
    return py::bytes(bytes.data(), bytes.size());
}

py::array imread_array(py::handle source, const std::string& name, bool as_gray, bool bmp_palette) {
    std::vector<kept_line> lines;
    // On the heap because the picture outlives this call: the returned array ends up owning it.
    // Until then the unique_ptr frees it if a refusal or conversion throws.
    auto picture = std::make_unique<verdanta::typed_image>();
    verdanta::read_options options;
    options.bmp_palette = bmp_palette;
    int result;
    if (py::isinstance<py::str>(source)) {
        const std::string path = source.cast<std::string>();
        result = run(lines, [&] { return verdanta::file_read(*picture, path, options); });
    } else {
        const py::buffer_info b = py::reinterpret_borrow<py::buffer>(source).request();
        const auto [bytes, size] = bytes_of(b);
        result = run(lines, [&] { return verdanta::file_read(*picture, bytes, size, name, options); });
    }
    if (result != 0) raise_refusal(lines, "image_basic::file_read");
    // A picture that already has one channel is left as it was read, with its sample type.
    if (as_gray && picture->channels() == 3) {
        // The grey picture is built in full from a view of the colour one before the assignment
        // replaces that storage.
        verdanta::typed_image& colour = *picture;
        *picture = run([&] { return verdanta::grey_of(colour.view()); });
    }
    // The array owns the picture's storage: no copy of the samples.
    verdanta::typed_image* pic = picture.release();
    // The capsule becomes the array's base, and its destructor deletes the picture once the last
    // array over it is gone. Nothing else may delete pic after the release above.
    py::capsule owner(pic, [](void* p) { delete static_cast<verdanta::typed_image*>(p); });
    const auto item = static_cast<py::ssize_t>(verdanta::sample_bytes(pic->type()));
    const py::dtype dtype = pic->type() == verdanta::sample_type::u16 ? py::dtype::of<std::uint16_t>()
                                                                      : py::dtype::of<std::uint8_t>();
    const auto h = static_cast<py::ssize_t>(pic->height()), w = static_cast<py::ssize_t>(pic->width());
    // The row stride is the picture's own, so rows need not be packed. For 16-bit colour item is
    // 2, which puts pixels 6 bytes apart and channels 2.
    if (pic->channels() == 3)
        return py::array(dtype, {h, w, py::ssize_t{3}}, {static_cast<py::ssize_t>(pic->stride()), 3 * item, item},
                         pic->data(), owner);
    return py::array(dtype, {h, w}, {static_cast<py::ssize_t>(pic->stride()), item}, pic->data(), owner);
}

py::object imwrite_array(py::array array, py::object format_name, py::object path, const std::string& name,
                         int quality, int compression) {
    const py::dtype dtype = array.dtype();
    // A uint16 array in the other byte order has the same kind and size, so only this flag tells
    // it apart; its samples would be written with their bytes swapped.
    const bool native = dtype.attr("isnative").cast<bool>();
    const bool u8 = dtype.kind() == 'u' && dtype.itemsize() == 1, u16 = dtype.kind() == 'u' && dtype.itemsize() == 2;
    if ((!u8 && !u16) || !native) throw py::type_error("imwrite takes uint8 or uint16 samples in the machine's byte order");
    // The third axis is read only when it exists. An (H, W, 1) array gives channels 1 and is
    // refused below, as is a four-dimensional one.
    const int channels = array.ndim() == 3 ? static_cast<int>(array.shape(2)) : 1;
    if ((array.ndim() != 2 && array.ndim() != 3) || (array.ndim() == 3 && channels != 3))
        throw py::value_error("imwrite takes an array of shape (H, W) or (H, W, 3)");
    const py::ssize_t item = dtype.itemsize();
    // Only the steps within a row are checked: for uint16 colour, 6 bytes between pixels and 2
    // between channels. The row stride is free, so a[::-1] or a crop is written without a copy,
    // while a[:, ::2] is refused.
    if (array.strides(1) != item * channels || (channels == 3 && array.strides(2) != item))
        throw py::value_error("imwrite takes rows of contiguous samples");
    // Checked before the casts below, which would otherwise drop the high bits and describe a
    // smaller picture.
    if (array.shape(0) > UINT32_MAX || array.shape(1) > UINT32_MAX)
        throw py::value_error("a picture has at most 2^32 - 1 rows and columns");
    // The view borrows the array's memory, which the by-value array argument keeps alive through
    // the write. With a single row numpy's stride may be any number, so it is not passed on.
    const verdanta::image_view view(static_cast<const unsigned char*>(array.data()),
                                    static_cast<std::uint32_t>(array.shape(1)), static_cast<std::uint32_t>(array.shape(0)),
                                    array.shape(0) > 1 ? array.strides(0) : 0,
                                    u16 ? verdanta::sample_type::u16 : verdanta::sample_type::u8, channels);
    // The choice follows the same order as in write_image: name, then path, then TIFF.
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
        if (run(lines, [&] { return verdanta::file_write(view, p, format, options); }) != 0)
            raise_refusal(lines, "image_basic::file_write");
        return py::none();
    }
    std::ostringstream out;
    if (run(lines, [&] { return verdanta::file_write(view, out, format, name, options); }) != 0)
        raise_refusal(lines, "image_basic::file_write");
    const std::string bytes = std::move(out).str();
    return py::bytes(bytes.data(), bytes.size());
}

py::tuple formats_that(bool (*can)(verdanta::image_format)) {
    py::list names;
    // The names come out in this fixed order, and a format missing from the list is not reported
    // even if can would accept it.
    for (auto f : {verdanta::image_format::tiff, verdanta::image_format::bmp, verdanta::image_format::pgm,
                   verdanta::image_format::png, verdanta::image_format::jpeg})
        if (can(f)) names.append(std::string(verdanta::image_format_name(f)));
    return py::tuple(names);
}

}  // namespace verdanta_python
