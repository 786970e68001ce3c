#include "image_files.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

#include "arguments.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_format.hpp"

namespace imagetool {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// ---------------------------------------------------------------- palettes

// What a BMP file says about its palette: bits per pixel, and the entries
// (blue, green, red, reserved) that lie between the headers and the pixels.
struct bmp_palette {
    unsigned bits = 0;
    std::vector<unsigned char> entries;  // 4 bytes each
    std::size_t size() const { return entries.size() / 4; }
};

bmp_palette palette_of(const std::string& path) {
    bmp_palette palette;
    std::ifstream in(path, std::ios::binary);
    unsigned char head[verdanta::bmp_headers_size];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return palette;
    const std::optional<verdanta::bmp_headers> headers = verdanta::bmp_headers_of(head);
    if (!headers) return palette;
    palette.bits = headers->info.bit_count;
    const std::uint64_t data_offset = headers->data_offset;
    const std::uint64_t start = 14 + std::uint64_t{headers->info.header_size};
    const std::uint32_t used = headers->info.colors_used;
    const std::uint64_t most = palette.bits <= 8 ? std::uint64_t{1} << palette.bits : 0;
    std::uint64_t count = used == 0 || used > most ? most : used;
    count = std::min(count, data_offset > start ? (data_offset - start) / 4 : 0);
    palette.entries.resize(static_cast<std::size_t>(count * 4));
    in.seekg(static_cast<std::streamoff>(start));
    in.read(reinterpret_cast<char*>(palette.entries.data()), static_cast<std::streamsize>(palette.entries.size()));
    palette.entries.resize(static_cast<std::size_t>(in.gcount()) / 4 * 4);
    return palette;
}

// Gives the palette indices that the library read from an 8-bit BMP their
// colours: grey values when every entry used is grey, else 24-bit colour.
bool apply_palette(image_basic& image, const std::string& path, std::string_view who) {
    const bmp_palette palette = palette_of(path);
    if (palette.bits != 8) return true;
    std::array<bool, 256> used{};
    for (const int p : image.pixels) used[static_cast<unsigned char>(p)] = true;
    int highest = -1, coloured = 0;
    for (int i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        highest = i;
        if (static_cast<std::size_t>(i) < palette.size()) {
            const unsigned char* e = &palette.entries[4 * static_cast<std::size_t>(i)];
            coloured += e[0] != e[1] || e[1] != e[2];
        }
    }
    if (highest >= 0 && static_cast<std::size_t>(highest) >= palette.size()) {
        std::cerr << who << ": " << path << ": ";
        if (palette.size() == 0)
            std::cerr << "its 8-bit pixels have no palette to give them colours" << std::endl;
        else
            std::cerr << "pixel value " << highest << " lies beyond its palette of " << palette.size() << " colours"
                      << std::endl;
        return false;
    }
    for (int& p : image.pixels) {
        const unsigned char* e = &palette.entries[4 * static_cast<std::size_t>(p)];
        p = coloured ? e[2] | e[1] << 8 | e[0] << 16 : e[2];
    }
    if (coloured) image.color_mode = 3;
    return true;
}

// ---------------------------------------------------------------- signals

// The unfinished file, for the signal handler; changed only while the
// signals are held back, and pointing into a buffer that outlives the write.
const char* volatile unfinished = nullptr;
constexpr std::array<int, 3> stopping_signals{SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_unfinished(int signal_number) {
    if (const char* path = unfinished) ::unlink(path);
    // End as the signal would have ended the process, so that callers see it.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void catch_stopping_signals() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    for (const int s : stopping_signals) {
        struct sigaction old {};
        ::sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // nohup and the like: stay deaf
        struct sigaction action {};
        action.sa_handler = remove_unfinished;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(s, &action, nullptr);
    }
}

// Holds the stopping signals back while alive.
class signals_held {
public:
    signals_held() {
        sigset_t set;
        ::sigemptyset(&set);
        for (const int s : stopping_signals) ::sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~signals_held() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t old_;
};

// ---------------------------------------------------------------- writing

// Holds this thread's library lines back while alive, to be sent on later.
class held_lines {
public:
    held_lines()
        : sink_([this](const verdanta::diagnostic& d) {
              lines_.push_back({std::string(d.operation), d.kind, std::string(d.text), d.prefixed, d.ended});
          }) {}
    held_lines(const held_lines&) = delete;
    held_lines& operator=(const held_lines&) = delete;

    struct line {
        std::string operation;
        verdanta::diagnostic_kind kind;
        std::string text;
        bool prefixed, ended;
    };
    const std::vector<line>& lines() const { return lines_; }

private:
    std::vector<line> lines_;
    verdanta::scoped_diagnostic_sink sink_;  // ends before the lines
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

// The file that "path" names once every symbolic link on its end is
// followed, whether that file exists or not (a dangling link names the file
// to create), as cp and ImageMagick write through a link. A relative link
// counts from the folder that holds it. 0, or the error: ELOOP for a chain
// too long to be anything but a loop, as the kernel counts it.
int link_target(const fs::path& path, fs::path& target) {
    constexpr int most_links = 40;
    target = path;
    for (int links = 0;; ++links) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(target, ec);
        if (ec || status.type() != fs::file_type::symlink) return 0;  // not there, or not a link: itself
        if (links == most_links) return ELOOP;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) return ec.value();
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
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

std::string format_name(const std::string& path) {
    unsigned char magic[16] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(magic), sizeof magic);
    const verdanta::image_format f = verdanta::image_format_of(magic, static_cast<std::size_t>(in.gcount()));
    std::string name(verdanta::image_format_name(f));
    if (f != verdanta::image_format::unknown)
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

bool read_image(image_basic& image, const std::string& path, std::string_view who) {
    if (image.file_read(path) != 0) {
        // The library refuses palettes of fewer bits by their bit count; say
        // that it is a palette picture.
        const bmp_palette palette = palette_of(path);
        if (palette.bits == 1 || palette.bits == 4)
            std::cerr << who << ": " << path << ": pictures of " << palette.bits << "-bit palette indices ("
                      << palette.size() << " colours) are not read; 8-bit palettes and 24-bit BMP are" << std::endl;
        return false;
    }
    // Only an 8-bit BMP has a palette to apply; other files pass unchanged.
    return image.color_mode != 1 || apply_palette(image, path, who);
}

bool write_image(const image_basic& image, const std::string& path, file_kind kind, std::string_view who) {
    // A link keeps pointing at the new picture: the file it names is replaced.
    fs::path target;
    if (const int error = link_target(path, target)) {
        fail(who, "cannot write", path, error);
        return false;
    }
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    const std::string pattern = (dir / ".imagetool-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    catch_stopping_signals();
    int fd;
    {
        const signals_held held;
        fd = ::mkstemp(name.data());
        if (fd >= 0) unfinished = name.data();
    }
    if (fd < 0) {
        fail(who, "cannot write", path, errno);
        return false;
    }
    const std::string temporary = name.data();
    ::fchmod(fd, mode_for(target));
    ::close(fd);

    int result;
    std::vector<held_lines::line> said;
    {
        const held_lines held;
        result = kind == file_kind::tiff ? image.file_write_tiff(temporary) : image.file_write_bitmap(temporary);
        said = held.lines();
    }
    int rename_error = 0;
    {
        const signals_held held;
        if (result == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) rename_error = errno;
        if (result != 0 || rename_error != 0) std::remove(temporary.c_str());
        unfinished = nullptr;
    }
    // The lines name the file the user gave; a success line would claim a
    // file that is not there.
    for (held_lines::line& l : said) {
        if (l.kind == verdanta::diagnostic_kind::note && rename_error != 0) continue;
        l.text = replaced(l.text, temporary, path);
        verdanta::send_diagnostic({l.operation, l.kind, l.text, l.prefixed, l.ended});
    }
    if (rename_error != 0) {
        fail(who, "cannot replace", path, rename_error);
        return false;
    }
    return result == 0;
}

}  // namespace imagetool
