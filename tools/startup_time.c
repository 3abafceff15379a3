/* Start-up of one or more programs, side by side: from fork to the program's first top-level window
 * mapped on the X display, then a moment of running, and the peak resident memory. The programs take
 * turns run by run, so that a busy machine weighs on each alike; with two or more, each program's
 * figures are also given as a ratio to the last one's (the yardstick).
 * Built by the benchmarks (target ppkop-startup-time), or: cc -O2 tools/startup_time.c -lX11
 * Use:   xvfb-run -a build/bench/bench/ppkop-startup-time [-n RUNS] PROGRAM... [-- YARDSTICK]
 */
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_RUNS 100
#define MAX_PROGRAMS 8

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int cmp(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

/* Starts the program, waits for its first window and returns the time it took; *rss gets the peak
 * resident memory in KiB. Returns a negative time when the program ended without a window. */
static double one_run(Display* d, const char* program, long* rss) {
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stderr); /* the programs' own notes would mix with the figures */
        execl(program, program, (char*)NULL);
        _exit(127);
    }
    double elapsed = -1;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify) {
                elapsed = now_ms() - t0;
                break;
            }
        }
        if (elapsed >= 0) break;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *rss = 0;
            return -1;
        }
        usleep(200);
    }
    usleep(500000);
    kill(pid, SIGTERM);
    int status;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    *rss = ru.ru_maxrss;
    return elapsed;
}

int main(int argc, char** argv) {
    int runs = 9;
    const char* programs[MAX_PROGRAMS];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            runs = atoi(argv[++i]);
        } else if (count < MAX_PROGRAMS) {
            programs[count++] = argv[i];
        }
    }
    if (count == 0 || runs < 1 || runs > MAX_RUNS) {
        fprintf(stderr, "usage: %s [-n RUNS (1..%d)] PROGRAM... (the last one is the yardstick)\n", argv[0],
                MAX_RUNS);
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    static double times[MAX_PROGRAMS][MAX_RUNS];
    long peak[MAX_PROGRAMS] = {0};
    for (int r = 0; r < runs; ++r) {
        for (int p = 0; p < count; ++p) {
            long rss;
            times[p][r] = one_run(d, programs[p], &rss);
            if (times[p][r] < 0) {
                fprintf(stderr, "%s ended without a window\n", programs[p]);
                return 1;
            }
            if (rss > peak[p]) peak[p] = rss;
        }
    }
    double median[MAX_PROGRAMS];
    for (int p = 0; p < count; ++p) {
        qsort(times[p], (size_t)runs, sizeof times[p][0], cmp);
        median[p] = times[p][runs / 2];
    }
    for (int p = 0; p < count; ++p) {
        printf("start-up %s: median %.0f ms (min %.0f, max %.0f) over %d runs; peak RSS %.1f MB", programs[p],
               median[p], times[p][0], times[p][runs - 1], runs, peak[p] / 1024.0);
        if (count > 1 && p < count - 1) {
            printf("; ratio to the yardstick: time %.2f, memory %.2f", median[p] / median[count - 1],
                   (double)peak[p] / (double)peak[count - 1]);
        }
        printf("\n");
    }
    return 0;
}
