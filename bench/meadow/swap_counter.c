// Preloaded into a GLUT program to measure its frame rate without changing it:
// counts glutSwapBuffers calls, lets VERDANTA_WARMUP_FRAMES (default 10) pass,
// then measures for VERDANTA_MEASURE_SECONDS (default 5), appends
// "<frames> <seconds>" to the file VERDANTA_FRAMES_OUT and ends the process.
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
    static double start;
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "glutSwapBuffers");
    real();

    ++frames;
    const long warmup = env_long("VERDANTA_WARMUP_FRAMES", 10);
    if (frames < warmup) return;
    if (frames == warmup) {
        start = now();
        return;
    }
    const double elapsed = now() - start;
    if (elapsed < (double)env_long("VERDANTA_MEASURE_SECONDS", 5)) return;
    const char* out = getenv("VERDANTA_FRAMES_OUT");
    FILE* f = out ? fopen(out, "a") : NULL;
    if (f) {
        fprintf(f, "%ld %.6f\n", frames - warmup, elapsed);
        fclose(f);
    }
    _exit(0);
}
