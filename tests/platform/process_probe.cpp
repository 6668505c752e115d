// A small child program for the process runner tests; it behaves the same on
// every host, so the tests need no shell.
//   exit CODE            ends with CODE
//   flood BYTES          writes BYTES to standard output and to standard error, interleaved
//   cat                  copies standard input to standard output
//   raw                  writes bytes that are not valid UTF-8
//   sleep MILLISECONDS   waits, then ends with 0
//   args WORDS...        prints each word on its own line
//   version              stands in for a device tool's version command: prints a
//                        version line, or fails with PROBE_VERSION_EXIT when it is set
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/entry.h"

// Through the platform entry the words arrive as UTF-8 on every host (wide
// arguments on Windows), and the console set-up keeps the standard streams'
// bytes as they are (no "\r\n" for "\n" on Windows).
int program_main(const std::vector<std::string>& words) {
    platform::configure_console_streams();
    std::vector<char*> pointers;
    for (const auto& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
    const int argc = static_cast<int>(pointers.size());
    char** argv = pointers.data();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "flood" && argc > 2) {
        const long total = std::atol(argv[2]);
        const std::string out_chunk(4096, 'o');
        const std::string err_chunk(4096, 'e');
        for (long written = 0; written < total; written += 4096) {
            const auto size = static_cast<std::size_t>(std::min<long>(4096, total - written));
            std::fwrite(out_chunk.data(), 1, size, stdout);
            std::fwrite(err_chunk.data(), 1, size, stderr);
        }
        return 0;
    }
    if (mode == "cat") {
        char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, got, stdout);
        return 0;
    }
    if (mode == "raw") {
        std::fputs("ok \xff\xfe caf\xc3\xa9 \xe2\x82", stdout);
        std::fputs("err \xc0\xaf", stderr);
        return 0;
    }
    if (mode == "sleep" && argc > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
        return 0;
    }
    if (mode == "version") {
        if (const char* code = std::getenv("PROBE_VERSION_EXIT")) {
            std::fputs("probe: version refused\n", stderr);
            return std::atoi(code);
        }
        std::printf("  Probe tool version 1.0 – тест  \n");
        return 0;
    }
    std::fputs("unknown mode\n", stderr);
    return 64;
}
