// Frame rate of the real meadow program under Xvfb (Mesa's software renderer,
// 1024 x 768) against a plain immediate-mode loop drawing the same blades'
// vertices. Both are measured by a preloaded counter of glutSwapBuffers.
//   bench_meadow_frames [seconds per measurement, default 5]
// Three rounds, each measuring both programs in turn.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/gl_stand_in.hpp"
#include "meadow.hpp"

namespace fs = std::filesystem;

namespace {

// One frame of the meadow at 1024 x 768, after the start-up frames.
void captureFrame(const fs::path& file) {
    gl_stand_in::recorder gl;
    gl_stand_in::install(&gl);
    init();
    reshapeFunc(1024, 768);
    gl_stand_in::install(nullptr);
    startup = false;
    tCount = 2;
    for (int i = 0; i < 20; ++i) displayFunc();
    gl_stand_in::install(&gl);
    gl.calls.clear();
    displayFunc();
    gl_stand_in::install(nullptr);

    std::ofstream out(file, std::ios::binary);
    for (const auto& s : gl.strips()) {
        const auto n = static_cast<std::uint32_t>(s.vertices.size());
        out.write(reinterpret_cast<const char*>(&n), sizeof n);
        for (const auto& v : s.vertices) {
            const float f[6] = {v.r, v.g, v.b, v.a, static_cast<float>(v.x), static_cast<float>(v.y)};
            out.write(reinterpret_cast<const char*>(f), sizeof f);
        }
    }
}

// Starts a program with extra environment, in dir when given, its standard
// error (and standard output unless keepStdout) going nowhere.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& dir,
            bool keepStdout) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        const int devnull = open("/dev/null", O_WRONLY);
        if (!keepStdout) dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs one program on the display until the counter ends it; frames a second.
double measure(const std::vector<std::string>& args, const std::string& display, const fs::path& dir, int seconds) {
    const fs::path out = dir / "frames.txt";
    fs::remove(out);
    const pid_t pid = spawn(args,
                            {"DISPLAY=" + display, "LD_PRELOAD=" VERDANTA_SWAP_COUNTER,
                             "VERDANTA_FRAMES_OUT=" + out.string(), "VERDANTA_WARMUP_FRAMES=10",
                             "VERDANTA_MEASURE_SECONDS=" + std::to_string(seconds)},
                            dir, false);
    // A program that never reaches its measured frames is ended after a while.
    int status = 0;
    for (int tick = 0; waitpid(pid, &status, WNOHANG) == 0; ++tick) {
        if (tick == (seconds + 60) * 10) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(100000);
    }
    std::ifstream in(out);
    double frames = 0, elapsed = 0;
    if (!(in >> frames >> elapsed) || elapsed <= 0) return -1;
    return frames / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/verdanta-frames-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    captureFrame(dir / "strips.bin");

    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp"},
                             {}, {}, true);
    close(fds[1]);
    char number[32] = {};
    const ssize_t got = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (got <= 0) {
        std::fprintf(stderr, "bench_meadow_frames: Xvfb did not start\n");
        kill(xvfb, SIGTERM);
        return 1;
    }
    const std::string display = ":" + std::to_string(std::atoi(number));

    // The meadow runs in an empty folder: no letters, so both draw the same
    // kind of frame. The two take turns, so that a change in the machine's
    // load falls on both; the medians are reported.
    std::vector<double> meadow, reference;
    for (int round = 0; round < 3; ++round) {
        meadow.push_back(measure({VERDANTA_MEADOW_BINARY}, display, dir, seconds));
        reference.push_back(measure({VERDANTA_REFERENCE_BINARY, (dir / "strips.bin").string()}, display, dir, seconds));
        std::printf("round %d: meadow %.2f, reference %.2f frames/s\n", round + 1, meadow.back(), reference.back());
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    fs::remove_all(dir);

    std::sort(meadow.begin(), meadow.end());
    std::sort(reference.begin(), reference.end());
    const double m = meadow[1], r = reference[1];
    std::printf("meadow program:            %.2f frames/s (median)\n", m);
    std::printf("immediate-mode reference:  %.2f frames/s (median)\n", r);
    std::printf("ratio meadow / reference:  %.3f\n", m / r);
    return m > 0 && r > 0 ? 0 : 1;
}
