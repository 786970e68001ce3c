#include "image_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include "arguments.hpp"

namespace imagetool {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Holds what the library writes to standard output and error while alive.
class captured_streams {
public:
    captured_streams() : out_old_(std::cout.rdbuf(out_.rdbuf())), err_old_(std::cerr.rdbuf(err_.rdbuf())) {}
    ~captured_streams() {
        std::cout.rdbuf(out_old_);
        std::cerr.rdbuf(err_old_);
    }
    captured_streams(const captured_streams&) = delete;
    captured_streams& operator=(const captured_streams&) = delete;
    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }

private:
    std::ostringstream out_, err_;
    std::streambuf* out_old_;
    std::streambuf* err_old_;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The permissions the file would have had if written in place: those of the
// file it replaces, else those of a new file under the umask.
mode_t mode_for(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void fail(std::string_view who, const std::string& what, const std::string& path, int error) {
    std::cerr << who << ": " << what << ' ' << path << ": " << std::strerror(error) << std::endl;
}

}  // namespace

file_kind output_kind(const std::string& path) {
    const std::string ext = lower(fs::path(path).extension().string());
    if (ext == ".tif" || ext == ".tiff") return file_kind::tiff;
    if (ext == ".bmp") return file_kind::bmp;
    throw usage_error("cannot tell the format of '" + path + "': give it the extension .tif, .tiff or .bmp");
}

bool read_image(image_basic& image, const std::string& path) { return image.file_read(path) == 0; }

bool write_image(const image_basic& image, const std::string& path, file_kind kind, std::string_view who) {
    // A link keeps pointing at the new picture: the file it names is replaced.
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    std::string temporary = (dir / ".imagetool-XXXXXX").string();
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        fail(who, "cannot write", path, errno);
        return false;
    }
    temporary = name.data();
    ::fchmod(fd, mode_for(target));
    ::close(fd);

    int result;
    std::string out, err;
    {
        captured_streams captured;
        result = kind == file_kind::tiff ? image.file_write_tiff(temporary) : image.file_write_bitmap(temporary);
        out = replaced(captured.out(), temporary, path);
        err = replaced(captured.err(), temporary, path);
    }
    if (result == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        std::cerr << err << std::flush;
        fail(who, "cannot replace", path, error);
        return false;
    }
    if (result != 0) std::remove(temporary.c_str());
    std::cout << out << std::flush;
    std::cerr << err << std::flush;
    return result == 0;
}

}  // namespace imagetool
