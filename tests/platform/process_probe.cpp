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
//   touch-sleep FILE MS  makes FILE, then waits MS milliseconds
//   ending wait|sleep DIR
//                        waits for an ending in a child wait or a pause; at the
//                        wait DIR/started appears. The way out writes the ending's
//                        name to DIR/ended, waits for DIR/go and ends with the
//                        ending's exit code
//   claim FILE WHAT      claims FILE and holds it for ten minutes; prints
//                        "held PID|PROGRAM|WHAT" when another holds it
//   append FILE COUNT    makes FILE new, appends COUNT numbered lines, makes
//                        FILE.done and waits ten minutes
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/append_file.h"
#include "platform/claim.h"
#include "platform/console.h"
#include "platform/entry.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

constexpr auto TEN_MINUTES = std::chrono::minutes(10);

void make_file(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Waits (ten minutes at most) until `file` exists.
void wait_for_file(const std::filesystem::path& file) {
    const auto until = std::chrono::steady_clock::now() + TEN_MINUTES;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int wait_for_an_ending(const std::string& where, const std::filesystem::path& folder) {
    platform::install_interrupt_handler();
    try {
        if (where == "wait") {
            const std::string self = platform::path_to_utf8(platform::executable_path());
            platform::run_process(platform::ProcessSpec{
                self, {"touch-sleep", platform::path_to_utf8(folder / "started"), "60000"}, std::nullopt, std::nullopt});
        } else {
            make_file(folder / "started", "");
            platform::sleep_interruptible(TEN_MINUTES);
        }
    } catch (const platform::Interrupted&) {
        make_file(folder / "ended", platform::ending_name(platform::interrupt_kind()));
        wait_for_file(folder / "go");
        return platform::ending_exit_code(platform::interrupt_kind());
    }
    return 0;
}

int claim(const std::string& file, const std::string& what) {
    platform::ClaimResult result = platform::claim_file(platform::path_from_utf8(file), "process_probe", what);
    if (result.status == platform::ClaimStatus::claimed) {
        std::this_thread::sleep_for(TEN_MINUTES);
        return 0;
    }
    if (result.status == platform::ClaimStatus::held_elsewhere && result.holder) {
        std::printf("held %lld|%s|%s\n", static_cast<long long>(result.holder->pid), result.holder->program.c_str(),
                    result.holder->what.c_str());
        return 0;
    }
    std::fprintf(stderr, "claim: %s\n", result.error.c_str());
    return 1;
}

int append_lines(const std::string& file, long count) {
    platform::NewFile made = platform::create_new_file(platform::path_from_utf8(file));
    if (made.status != platform::NewFileStatus::created) return 1;
    for (long line = 1; line <= count; ++line) {
        if (!made.file.append("line " + std::to_string(line) + "\n")) return 1;
    }
    make_file(platform::path_from_utf8(file + ".done"), "");
    std::this_thread::sleep_for(TEN_MINUTES);
    return 0;
}

}  // namespace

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
    if (mode == "touch-sleep" && argc > 3) {
        make_file(platform::path_from_utf8(argv[2]), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[3])));
        return 0;
    }
    if (mode == "ending" && argc > 3) return wait_for_an_ending(argv[2], platform::path_from_utf8(argv[3]));
    if (mode == "claim" && argc > 3) return claim(argv[2], argv[3]);
    if (mode == "append" && argc > 3) return append_lines(argv[2], std::atol(argv[3]));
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
