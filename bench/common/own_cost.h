// What a benchmark measures of the program itself: its CPU time (all threads,
// not that of adb or the unit) and a run with the console sent to the null
// device, so that printing is not what is measured.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace pellaro_bench {

inline double cpu_seconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double own_cpu_seconds() {
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    return cpu_seconds(self);
}

template <typename Body>
void without_stdout(Body body) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::close(null_fd);
    body();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
}

}  // namespace pellaro_bench
