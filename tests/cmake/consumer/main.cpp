// Someone else's program on the image library: a picture written and read
// back through a file and through memory, with the library's lines collected
// by the program, the signature test and the BMP headers, its regions
// numbered, an area found by correlation, the public pixel ceiling, and the
// version of the headers, of the library it runs with and of the package it
// was found in (given as VERDANTA_PACKAGE_VERSION) agreeing.
#include <verdanta/diagnostics.hpp>
#include <verdanta/image_basic.hpp>
#include <verdanta/image_format.hpp>
#include <verdanta/limits.hpp>
#include <verdanta/typed_image.hpp>
#include <verdanta/version.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : "consumer.tiff";
    image_basic im(4, 3, 1);
    im.set(3, 2, 7);
    rect_range r(-5, 20, 1, 1);
    image_basic back;
    std::vector<std::string> lines;
    bool ok;
    {
        const verdanta::scoped_diagnostic_sink sink(
            [&](const verdanta::diagnostic& d) { lines.push_back(verdanta::diagnostic_line(d)); });
        ok = im.get(3, 2) == 7 && im.clip_rect(r) == 0 && r.x2 == 3 && im.file_write_tiff(file) == 0 &&
             back.file_read_tiff(file) == 0 && back.pixels == im.pixels &&
             verdanta::pixel_count_allowed(32768, 32768) && !verdanta::pixel_count_allowed(32768, 32769);
    }
    ok = ok && lines == std::vector<std::string>{"[image_basic::file_write_tiff] " + file,
                                                 "[image_basic::file_read_tiff] " + file + "(little endian)...",
                                                 "4*3 grayscale 8bpp"};
    std::remove(file.c_str());

    std::ostringstream out;
    image_basic from_memory, from_stream;
    const bool written = im.file_write_bitmap(out, "memory") == 0;
    const std::string bytes = out.str();
    // Pointer and size, as a C++17 program has them.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::istringstream in(bytes);
    const auto headers = verdanta::bmp_headers_of(data, bytes.size());
    const bool memory_ok = written && verdanta::image_format_of(data, bytes.size()) == verdanta::image_format::bmp &&
                           headers && headers->info.width == 4 && headers->data_offset == 1078 &&
                           from_memory.file_read(data, bytes.size()) == 0 && from_memory.pixels == im.pixels &&
                           from_stream.file_read_bitmap(in, "a stream") == 0 && from_stream.pixels == im.pixels;
    ok = ok && memory_ok;

    // Writing by format, the header probe, and a refusal under a lowered
    // ceiling that a program reads back by its code, with no line shown.
    std::ostringstream by_format;
    const bool format_written = im.file_write(by_format, verdanta::image_format::tiff) == 0;
    const std::string tiff = by_format.str();
    const auto info = verdanta::image_info_of(reinterpret_cast<const unsigned char*>(tiff.data()), tiff.size());
    bool refused;
    {
        const verdanta::scoped_diagnostic_sink quiet(verdanta::discard_diagnostics());
        const verdanta::scoped_image_limits small(verdanta::image_limits{11});
        image_basic too_big;
        refused = too_big.file_read(reinterpret_cast<const unsigned char*>(tiff.data()), tiff.size()) == -1 &&
                  verdanta::last_failure().code == verdanta::diagnostic_code::too_large;
    }
    ok = ok && format_written && info && info->format == verdanta::image_format::tiff && info->width == 4 &&
         info->height == 3 && refused;

    // The typed door: the same TIFF as 8-bit samples, top row first, into a
    // new typed picture and into the program's own memory, written back from
    // a sub-rectangle, and equal to the image after the conversion.
    verdanta::typed_image pic;
    unsigned char own[3][4] = {};
    std::ostringstream corner;
    const auto* tiff_bytes = reinterpret_cast<const unsigned char*>(tiff.data());
    const verdanta::scoped_diagnostic_sink typed_lines(verdanta::discard_diagnostics());
    const bool typed = verdanta::file_read(pic, tiff_bytes, tiff.size()) == 0 && pic.width() == 4 &&
                       pic.type() == verdanta::sample_type::u8 && pic.view().sample(3, 0) == 7 &&
                       verdanta::file_read(verdanta::writable_image_view(&own[0][0], 4, 3, 4), tiff_bytes, tiff.size()) == 0 &&
                       own[0][3] == 7 && verdanta::image_basic_of(pic.view()).pixels == im.pixels &&
                       pic == verdanta::typed_image_of(im) &&
                       verdanta::file_write(pic.view().sub(2, 0, 2, 1), corner, verdanta::image_format::bmp) == 0;
    ok = ok && typed;

    // Pixels (3, 2) and (0, 0) apart; the output comes in uncleared.
    im.set(0, 0, 9);
    image_basic labels(4, 3, 1);
    labels.pixels[5] = 7;
    const bool regions = labels.connected_components(im, rect_range(0, 3, 0, 2), 1, 8) == 2 &&
                         labels.get(0, 0) == 1 && labels.get(3, 2) == 2 && labels.get(1, 1) == 0;
    // The area around pixel (3, 2) found where it is among 6 offsets.
    point_2d at(5, 5);
    const bool found = im.correlation_search_area(im, rect_range(2, 3, 1, 2), rect_range(2, 3, 1, 2),
                                                  rect_range(-2, 0, -1, 0), at) == 1.0 &&
                       at.x == 0 && at.y == 0;

    const verdanta::version_info v = verdanta::version();
    bool versions = v.major == VERDANTA_VERSION_MAJOR && std::strcmp(v.text, VERDANTA_VERSION_STRING) == 0;
#ifdef VERDANTA_PACKAGE_VERSION
    versions = versions && std::strcmp(VERDANTA_PACKAGE_VERSION, VERDANTA_VERSION_STRING) == 0;
#endif
    if (!versions) std::cerr << "consumer: headers " VERDANTA_VERSION_STRING ", library " << v.text << "\n";

    const bool all = ok && regions && found && versions;
    std::cout << (all ? "consumer: ok" : "consumer: FAILED") << std::endl;
    return all ? 0 : 1;
}
