// Someone else's program on the image library: a picture written and read
// back through a file and through memory, the signature test and the BMP
// headers, and the public pixel ceiling.
#include <verdanta/image_basic.hpp>
#include <verdanta/image_format.hpp>
#include <verdanta/limits.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : "consumer.tiff";
    image_basic im(4, 3, 1);
    im.set(3, 2, 7);
    rect_range r(-5, 20, 1, 1);
    image_basic back;
    bool ok = im.get(3, 2) == 7 && im.clip_rect(r) == 0 && r.x2 == 3 && im.file_write_tiff(file) == 0 &&
                    back.file_read_tiff(file) == 0 && back.pixels == im.pixels &&
                    verdanta::pixel_count_allowed(32768, 32768) && !verdanta::pixel_count_allowed(32768, 32769);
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
    std::cout << (ok ? "consumer: ok" : "consumer: FAILED") << std::endl;
    return ok ? 0 : 1;
}
