// Someone else's program on the image library: a picture written and read
// back through a file, with the library's lines collected by the program,
// and the public pixel ceiling.
#include <verdanta/diagnostics.hpp>
#include <verdanta/image_basic.hpp>
#include <verdanta/limits.hpp>

#include <cstdio>
#include <iostream>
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
    std::cout << (ok ? "consumer: ok" : "consumer: FAILED") << std::endl;
    return ok ? 0 : 1;
}
