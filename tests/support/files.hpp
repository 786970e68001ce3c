// Whole files as bytes.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

using bytes = std::vector<unsigned char>;

// Replaces the file at path with the given bytes.
inline void write_bytes(const std::string& path, const unsigned char* data, std::size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
inline void write_bytes(const std::string& path, const bytes& data) { write_bytes(path, data.data(), data.size()); }

// Every byte of the file; nothing when it cannot be read.
inline bytes read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace test_support
