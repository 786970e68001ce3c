// One reader for TIFF, BMP and PGM files, chosen by the file's first bytes.
#include <fstream>

#include "diag.hpp"
#include "verdanta/image_basic.hpp"

int image_basic::file_read(const std::string& file_name) {
    constexpr verdanta::detail::diag log("file_read");
    char head[4];
    {
        std::ifstream file(file_name, std::ios::binary);
        if (!file.is_open()) {
            log.error("Error opening ", file_name);
            return -1;
        }
        // Four bytes though two decide: shorter files are refused here whatever their kind.
        if (!file.read(head, sizeof head)) {
            log.error("Error reading ", file_name);
            return -1;
        }
    }
    const auto starts = [&](char a, char b) { return head[0] == a && head[1] == b; };
    if (starts('I', 'I') || starts('M', 'M')) return file_read_tiff(file_name);
    if (starts('B', 'M')) return file_read_bitmap(file_name);
    if (starts('P', '5')) return file_read_pgm(file_name);
    log.error(file_name, " format is not supported");
    return -1;
}
