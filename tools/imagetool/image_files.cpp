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
#include "streams.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_format.hpp"

namespace imagetool {

namespace fs = std::filesystem;

namespace {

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

namespace {

// The whole of a stream that cannot be read twice (standard input, a pipe
// named as a file), to be probed and read from memory.
bool slurp(std::istream& in, std::vector<unsigned char>& bytes) {
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    return !in.bad();
}

// As viewers show a picture: a TIFF's samples of PhotometricInterpretation 0
// (white is zero) inverted, and the stored rows turned to the Orientation's
// corner (a TIFF's tag, a JPEG's EXIF tag).
void as_displayed(image_basic& image, const verdanta::image_info& info) {
    if (info.photometric == 0 && (image.color_mode == 1 || image.color_mode == 2)) {
        const int top = image.color_mode == 2 ? 65535 : 255;
        for (int& p : image.pixels) p = top - p;
    }
    const int o = info.orientation;
    if (o < 2 || o > 8 || image.empty()) return;
    // Stored row r (0 the first in the file, image row h - 1 - r) and column
    // c go to displayed row R (0 at the top) and column C.
    const std::uint32_t w = image.width, h = image.height;
    const bool transposed = o >= 5;
    image_basic shown(transposed ? h : w, transposed ? w : h, image.color_mode);
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c) {
            std::uint32_t R = r, C = c;
            switch (o) {
            case 2: C = w - 1 - c; break;
            case 3: R = h - 1 - r; C = w - 1 - c; break;
            case 4: R = h - 1 - r; break;
            case 5: R = c; C = r; break;
            case 6: R = c; C = h - 1 - r; break;
            case 7: R = w - 1 - c; C = h - 1 - r; break;
            case 8: R = w - 1 - c; C = r; break;
            default: break;
            }
            shown.pixels[C + std::size_t{shown.height - 1 - R} * shown.width] =
                image.pixels[c + std::size_t{h - 1 - r} * w];
        }
    image = std::move(shown);
}

bool as_stored = false;

}  // namespace

std::string written_extensions() {
    std::vector<std::string_view> all;
    for (const verdanta::image_format f : verdanta::image_formats())
        if (verdanta::image_format_writable(f))
            for (const std::string_view e : verdanta::image_format_extensions(f)) all.push_back(e);
    std::string text;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) text.append(i + 1 == all.size() ? " or " : ", ");
        text.append(".").append(all[i]);
    }
    return text;
}

std::string format_title(verdanta::image_format format) {
    std::string name(verdanta::image_format_name(format));
    if (format != verdanta::image_format::unknown)
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

output_target output_of(const std::string& out, const std::optional<std::string>& format_option) {
    output_target target;
    target.path = out;
    // "png:-", "tif:out.x": a prefix of more than one letter, so that a
    // drive-like "c:..." is never taken for one.
    const std::size_t colon = out.find(':');
    if (colon != std::string::npos && colon > 1) {
        const verdanta::image_format f = verdanta::image_format_named(std::string_view(out).substr(0, colon));
        if (f != verdanta::image_format::unknown) {
            target.format = f;
            target.path = out.substr(colon + 1);
        }
    }
    if (target.format == verdanta::image_format::unknown && format_option) {
        target.format = verdanta::image_format_named(*format_option);
        if (target.format == verdanta::image_format::unknown)
            throw usage_error("--format: '" + *format_option + "' is not a format imagetool writes (" + written_extensions() + ")");
    }
    if (target.path.empty()) throw usage_error("'" + out + "' names no file: give a path, or - for standard output");
    if (target.format == verdanta::image_format::unknown) {
        if (target.to_standard_output())
            throw usage_error("cannot tell the format for standard output: give --format NAME or a prefix such as png:-");
        target.format = verdanta::image_format_of_path(target.path);
    }
    if (target.format == verdanta::image_format::unknown)
        throw usage_error("cannot tell the format of '" + out +
                          "': give it a known extension, a prefix such as png:, or --format NAME (imagetool --help lists them)");
    if (!verdanta::image_format_writable(target.format))
        throw usage_error("this build writes no " + format_title(target.format) + " files; it writes " + written_extensions());
    return target;
}

void set_as_stored(bool keep) { as_stored = keep; }

bool read_image(image_basic& image, const std::string& path, std::string_view who, verdanta::image_info* info) {
    const speaking_of about(who, path);
    verdanta::read_options options;
    options.bmp_palette = true;
    std::optional<verdanta::image_info> header;
    struct stat st {};
    if (path != "-" && (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))) {
        // A file, read in place (or missing, for the library to say so).
        if (image.file_read(path, options) != 0) return false;
        // The header once more for what the reader leaves as stored; its
        // lines were said by the read.
        const verdanta::scoped_diagnostic_sink silent([](const verdanta::diagnostic&) {});
        header = verdanta::image_info_of(path);
    } else {
        // Standard input or a pipe: read once, then probed and read from memory.
        std::vector<unsigned char> bytes;
        std::ifstream named;
        if (path != "-") named.open(path, std::ios::binary);
        std::istream& in = path == "-" ? std::cin : named;
        if (path != "-" && !named.is_open()) return image.file_read(path, options) == 0;  // the library says why
        if (!slurp(in, bytes)) {
            std::cerr << who << ": " << path << ": cannot be read: " << std::strerror(errno) << std::endl;
            return false;
        }
        if (image.file_read(bytes.data(), bytes.size(), path, options) != 0) return false;
        const verdanta::scoped_diagnostic_sink silent([](const verdanta::diagnostic&) {});
        header = verdanta::image_info_of(bytes.data(), bytes.size(), path);
    }
    if (header && !as_stored) as_displayed(image, *header);
    if (header && info) *info = *header;
    return true;
}

std::optional<verdanta::image_info> probe_image(const std::string& path, std::string_view who) {
    const speaking_of about(who, path);
    if (path == "-") return verdanta::image_info_of(std::cin, path);
    // A pipe named as a file is read from where it stands, like standard
    // input; a file (or a missing one, for the library to say so) in place.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return verdanta::image_info_of(path);
    std::ifstream named(path, std::ios::binary);
    if (!named.is_open()) return verdanta::image_info_of(path);  // the library says why
    return verdanta::image_info_of(named, path);
}

int displayed_mode(const verdanta::image_info& info) {
    if (info.format == verdanta::image_format::bmp && info.color == verdanta::color_type::palette &&
        !info.grey_palette && info.palette_size > 0)
        return 3;
    return info.color_mode;
}

bool write_image(const image_basic& image, const output_target& out, std::string_view who) {
    const std::string& path = out.path;
    const speaking_of about(who, path);
    if (out.to_standard_output()) {
        results_to_standard_error();
        return image.file_write(std::cout, out.format, path, out.options) == 0;
    }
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
    std::vector<verdanta::kept_diagnostic> said;
    {
        // The writer writes the temporary file under the name the user gave;
        // its lines wait until the file is in place.
        const verdanta::scoped_diagnostic_sink held(verdanta::collect_diagnostics(said));
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        result = image.file_write(file, out.format, path, out.options);
    }
    int rename_error = 0;
    {
        const signals_held held;
        if (result == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) rename_error = errno;
        if (result != 0 || rename_error != 0) std::remove(temporary.c_str());
        unfinished = nullptr;
    }
    // A success line would claim a file that is not there.
    for (const verdanta::kept_diagnostic& l : said) {
        if (l.kind == verdanta::diagnostic_kind::note && rename_error != 0) continue;
        verdanta::send_diagnostic(l.view());
    }
    if (rename_error != 0) {
        fail(who, "cannot replace", path, rename_error);
        return false;
    }
    return result == 0;
}

}  // namespace imagetool
