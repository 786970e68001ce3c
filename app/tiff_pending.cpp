// Stand-in until the TIFF reader joins the library: every load fails and the
// slot keeps what it had. Weak, so the real reader replaces it.
#include "verdanta/image_basic.hpp"

__attribute__((weak)) int image_basic::file_read_tiff(const std::string&) { return -1; }
