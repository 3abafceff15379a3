/* Measures the configurator's start-up: from fork to the first top-level window mapped on the X
 * display, then lets it run a moment and reports its peak resident memory.
 * Build: cc -O2 tools/startup_time.c -lX11 -o build/startup_time
 * Use:   xvfb-run -a build/startup_time build/run/src/ppkop-config [runs]
 */
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int cmp(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [RUNS]\n", argv[0]);
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 9;
    if (runs < 1 || runs > 100) runs = 9;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    double times[100];
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        XSync(d, True);
        double t0 = now_ms();
        pid_t pid = fork();
        if (pid == 0) {
            execl(argv[1], argv[1], (char*)NULL);
            _exit(127);
        }
        for (;;) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify) break;
        }
        times[i] = now_ms() - t0;
        usleep(500000);
        kill(pid, SIGTERM);
        int status;
        struct rusage ru;
        wait4(pid, &status, 0, &ru);
        if (ru.ru_maxrss > peak) peak = ru.ru_maxrss;
    }
    qsort(times, (size_t)runs, sizeof times[0], cmp);
    printf("start-up to window mapped: median %.0f ms (min %.0f, max %.0f) over %d runs; peak RSS %ld KiB\n",
           times[runs / 2], times[0], times[runs - 1], runs, peak);
    return 0;
}
