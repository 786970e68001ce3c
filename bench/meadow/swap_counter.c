// Preloaded into a GLUT program to measure its frame rate without changing it:
// counts glutSwapBuffers calls, lets VERDANTA_WARMUP_FRAMES (default 10) pass,
// then measures for VERDANTA_MEASURE_SECONDS (default 5), appends
// "<frames> <seconds> <busy seconds>" to the file VERDANTA_FRAMES_OUT and
// ends the process. Busy time is the time outside glutSwapBuffers: the
// program's own work with its GL calls (Mesa records vertices and bins
// primitives as they come), where swapping is the drawing and showing.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static long env_long(const char* name, long fallback) {
    const char* text = getenv(name);
    return text && *text ? strtol(text, NULL, 10) : fallback;
}

void glutSwapBuffers(void) {
    static void (*real)(void);
    static long frames = -1;
    static double start, busy, last_return;
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "glutSwapBuffers");
    const double entered = now();
    if (frames >= 0) busy += entered - last_return;
    real();
    last_return = now();

    ++frames;
    const long warmup = env_long("VERDANTA_WARMUP_FRAMES", 10);
    if (frames < warmup) return;
    if (frames == warmup) {
        start = last_return;
        busy = 0;
        return;
    }
    const double elapsed = last_return - start;
    if (elapsed < (double)env_long("VERDANTA_MEASURE_SECONDS", 5)) return;
    const char* out = getenv("VERDANTA_FRAMES_OUT");
    FILE* f = out ? fopen(out, "a") : NULL;
    if (f) {
        fprintf(f, "%ld %.6f %.6f\n", frames - warmup, elapsed, busy);
        fclose(f);
    }
    _exit(0);
}
