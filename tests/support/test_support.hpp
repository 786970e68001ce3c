// Small helpers shared by the tests: captured standard streams, scratch files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// Captures std::cout and std::cerr while alive.
class captured_streams {
public:
    captured_streams() : out_old_(std::cout.rdbuf(out_.rdbuf())), err_old_(std::cerr.rdbuf(err_.rdbuf())) {}
    ~captured_streams() { restore(); }
    captured_streams(const captured_streams&) = delete;
    captured_streams& operator=(const captured_streams&) = delete;

    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }
    void restore() {
        if (out_old_) std::cout.rdbuf(out_old_);
        if (err_old_) std::cerr.rdbuf(err_old_);
        out_old_ = nullptr;
        err_old_ = nullptr;
    }

private:
    std::ostringstream out_, err_;
    std::streambuf* out_old_;
    std::streambuf* err_old_;
};

// A fresh directory for one test, removed when the test ends.
class scratch_dir {
public:
    scratch_dir() {
        const char* base = std::getenv("VERDANTA_TEST_TMP");
        std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = root / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

using bytes = std::vector<unsigned char>;

inline void write_bytes(const std::string& path, const bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline bytes read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace test_support
