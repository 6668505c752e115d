// The shift's page in a real browser: a station shift of simulated units is
// worked through, then Debian's Chromium (headless, a private profile, no
// network: the page is a file) renders the page beside the day's record to a
// screenshot and dumps the DOM it built. The page must render (a PNG showing
// each verdict's colour) with one row per unit and the right verdict.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "installer/common.h"
#include "installer/text.h"
#include "tests/support/workflow_support.h"

// Runs the installer against simulated units and checks the HTML page it leaves in the kit's logs
// folder. One test lets a watching station deploy to four units, interrupts it, then starts the
// browser twice on the finished page. The first start gives a screenshot, decoded here into pixels
// that are counted by colour; the second gives the DOM, whose rows are found by text search. The
// other test applies the same row search to the page file itself.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace workflows_test;
using Clock = std::chrono::steady_clock;

// Folder order in PATH decides before the name does: chromium-browser in an earlier folder wins
// over chromium in a later one. Empty PATH entries are skipped.
std::optional<fs::path> find_chromium() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    for (const auto folder : installer::text::split(path, ':')) {
        for (const char* name : {"chromium", "chromium-browser"}) {
            const fs::path candidate = fs::path(std::string(folder)) / name;
            if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return std::nullopt;
}

struct BrowserRun {
    bool ended = false;  // on its own, within the limit
    // The exit code, or 128 plus the signal number if a signal ended the browser. It stays -1
    // unless ended is true.
    int status = -1;
    std::string out;
};

// Runs the browser in a process group of its own, its standard output read
// until every process of the group closed it or the limit passed; then every
// process left in the group is killed by the group's id (the browser's own)
// and the browser is reaped.
BrowserRun run_browser(const fs::path& chromium, const std::vector<std::string>& args, const fs::path& errors,
                       std::chrono::seconds limit) {
    BrowserRun run;
    int out[2];
    // Close-on-exec keeps both original pipe ends out of the browser; the copy that dup2 makes as
    // its descriptor 1 does not carry the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose id is the child's own pid. It is set as part of the spawn,
    // so the kill by -pid below reaches the browser and the children that stay in its group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> words = {chromium.string()};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of words, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, chromium.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    // posix_spawn returns an error number, 0 on success. The parent's write end is already closed
    // here; if it were open, the read loop would never see end of file.
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    // One deadline covers both reading the output and waiting for the exit.
    const auto deadline = Clock::now() + limit;
    const auto left_ms = [&] {
        // Clamped at 0 because poll takes a negative timeout as waiting without limit.
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    bool closed = false;
    while (!closed && left_ms() > 0) {
        pollfd watched{out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop condition, which checks the time
        // left.
        if (::poll(&watched, 1, left_ms()) <= 0) continue;
        char buffer[65536];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got > 0) {
            run.out.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // End of file, or a read error other than an interruption, which is simply retried.
            closed = true;
        }
    }
    ::close(out[0]);
    // The browser's end, waited for without reaping it: its id (and so its
    // group's) stays taken until the group is cleaned up below.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (closed && process >= 0) {
        pollfd watched{process, POLLIN, 0};
        while (left_ms() > 0 && ::poll(&watched, 1, left_ms()) == 0) {
        }
        siginfo_t info{};
        // WNOWAIT leaves the exited browser unreaped. With WNOHANG, waitid also returns 0 when
        // nothing has exited yet, so the zeroed info and the pid comparison tell the two cases
        // apart.
        run.ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }
    if (process >= 0) ::close(process);
    ::kill(-pid, SIGKILL);
    // The group has just been sent SIGKILL, so this wait does not hang on a stuck browser. One
    // that had already exited keeps its own status.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Taken only for a browser that ended by itself; otherwise the SIGKILL sent above would be
    // reported as 128 + 9 = 137.
    if (run.ended) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Red, green, blue; an alpha channel is dropped. The pixel at column x of row y is at index y
    // * width + x.
    std::vector<std::array<std::uint8_t, 3>> pixels;  // row by row
};

// Each char goes through uint8_t first, since a signed char of 0x80 or more would spread its sign
// over the higher bits. Bytes 00 00 05 78 give 5 * 256 + 120 = 1400. The caller makes sure that
// four bytes are there.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

// Picks the neighbour nearest to left + up - corner, ties going to left, then up, as PNG requires.
// For left 10, up 20, corner 12 the estimate is 18, the distances are 8, 2 and 6, and the result
// is 20.
int paeth(int left, int up, int corner) {
    const int p = left + up - corner;
    const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - corner);
    if (pa <= pb && pa <= pc) return left;
    return pb <= pc ? up : corner;
}

// The pixels of an 8-bit RGB or RGBA PNG without interlacing (what the
// browser writes); none for anything else or a damaged file.
std::optional<Image> decode_png(const std::string& bytes) {
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
    Image image;
    int channels = 0;
    std::string compressed;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence 12 +
    // length. The 13-byte header chunk at offset 8 takes 25 bytes, so the next starts at 33.
    // Checksums are not compared.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = big_endian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        // Must come before substr, which would quietly return shorter data for a truncated file.
        if (at + 12 + length > bytes.size()) return std::nullopt;
        const std::string data = bytes.substr(at + 8, length);
        if (type == "IHDR" && length >= 13) {
            image.width = big_endian(data, 0);
            image.height = big_endian(data, 4);
            // Byte 8 is the bit depth and byte 12 the interlace method.
            if (data[8] != 8 || data[12] != 0) return std::nullopt;
            // Colour type 2 is RGB and 6 is RGBA; for others channels stays 0, which is refused
            // after the loop, as is a file without a header chunk.
            channels = data[9] == 2 ? 3 : data[9] == 6 ? 4 : 0;
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of a single zlib stream and can be split anywhere, so
            // they are joined before decompression.
            compressed += data;
        }
        at += 12 + length;
    }
    if (channels == 0 || image.width == 0 || image.height == 0) return std::nullopt;
    const std::size_t stride = std::size_t(image.width) * channels;
    // Each row is stored as one filter byte followed by stride bytes: an RGB row 1400 pixels wide
    // takes 1 + 4200.
    std::string raw((stride + 1) * image.height, '\0');
    uLongf size = raw.size();
    if (::uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                     compressed.size()) != Z_OK ||
        size != raw.size()) {
        return std::nullopt;
    }
    // The row above the first one counts as all zeros for the filters.
    std::vector<std::uint8_t> previous(stride, 0), line(stride);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(raw.data()) + y * (stride + 1);
        for (std::size_t x = 0; x < stride; ++x) {
            // The neighbour is the same channel of the pixel to the left, so channels bytes back,
            // taken from the already decoded line. The first pixel has zeros there.
            const int left = x >= std::size_t(channels) ? line[x - channels] : 0;
            const int up = previous[x];
            const int corner = x >= std::size_t(channels) ? previous[x - channels] : 0;
            int add = 0;
            switch (row[0]) {
            case 0: break;
            case 1: add = left; break;
            case 2: add = up; break;
            case 3: add = (left + up) / 2; break;
            case 4: add = paeth(left, up, corner); break;
            default: return std::nullopt;
            }
            // The sum wraps modulo 256, as the filters expect: 250 + 10 gives 4.
            line[x] = static_cast<std::uint8_t>(row[1 + x] + add);
        }
        for (std::size_t x = 0; x < stride; x += channels) image.pixels.push_back({line[x], line[x + 1], line[x + 2]});
        previous = line;
    }
    return image;
}

// How many pixels show the colour (within a step of the browser's rounding).
std::size_t pixels_of(const Image& image, std::array<int, 3> colour) {
    std::size_t count = 0;
    for (const auto& pixel : image.pixels) {
        bool near = true;
        // Each channel may differ by up to 3: for 0xd8, 0xdb still counts and 0xdc does not.
        for (int i = 0; i < 3; ++i) near = near && std::abs(pixel[i] - colour[i]) <= 3;
        count += near ? 1 : 0;
    }
    return count;
}

// The verdict class and the serial cell of each unit row of the rendered DOM.
std::vector<std::pair<std::string, std::string>> rendered_rows(const std::string& dom) {
    // A row opening with class "unit ready" gives "ready", the text up to the closing quote, and
    // is paired with the first serial cell after it. The tags are matched literally, so an extra
    // attribute or another class order in the page would hide the row.
    std::vector<std::pair<std::string, std::string>> rows;
    const std::string row_tag = "<tr class=\"unit ";
    const std::string serial_tag = "<td class=\"serial\">";
    for (auto at = dom.find(row_tag); at != std::string::npos; at = dom.find(row_tag, at + 1)) {
        const auto class_end = dom.find('"', at + row_tag.size());
        const auto serial = dom.find(serial_tag, at);
        const auto serial_end = dom.find_first_of("<", serial + serial_tag.size());
        if (class_end == std::string::npos || serial == std::string::npos || serial_end == std::string::npos) break;
        rows.emplace_back(dom.substr(at + row_tag.size(), class_end - at - row_tag.size()),
                          dom.substr(serial + serial_tag.size(), serial_end - serial - serial_tag.size()));
    }
    return rows;
}

// A file that cannot be opened reads as an empty string, which decode_png then refuses.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ShiftPageBrowser, AStationShiftOfFourUnitsRendersOneRowPerUnitWithItsVerdict) {
    const auto chromium = find_chromium();
    if (!chromium) {
        // On CI a missing browser is a failure, so the test cannot drop out unnoticed there;
        // elsewhere it is skipped.
        if (std::getenv("CI") != nullptr) FAIL() << "chromium is not installed (scripts/deps.sh installs it)";
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it)";
    }

    // Ready; its main app's start denied; a build without the Wi-Fi app-ops;
    // one that drops off the bus mid-run. The station's adb server is a fifth
    // unit's, never plugged itself.
    std::vector<std::unique_ptr<pellaro_test::SimUnit>> units;
    units.push_back(unit_run::start_unit(stock_with({})));
    units.push_back(unit_run::start_unit(stock_with({}, {{"am_start_denied", {installer::CORVANE_MAIN_PKG}}})));
    units.push_back(unit_run::start_unit(stock_with({}, {{"missing_app_ops", {"RUN_ANY_IN_BACKGROUND", "WIFI_SCAN"}}})));
    units.push_back(unit_run::start_unit(stock_with({}, {{"drop_after_commands", 3}})));
    auto station = unit_run::start_unit(stock_with({}));
    pellaro_test::run_adb(*station, {"disconnect", station->serial});
    // These names are references to the units owned by the vector, in the order they were added.
    const auto& [ready, denied, no_wifi_ops, dropped] = std::tie(*units[0], *units[1], *units[2], *units[3]);

    const Kit kit = make_kit(*station);
    WatchingProgram watch(kit, {"--deploy", "--watch"});
    ASSERT_TRUE(watch.wait_for("Режим станции")) << watch.output();
    // The units are connected only once the station reports that it is watching, so each one
    // appears to it as newly plugged in.
    for (const auto& unit : units) pellaro_test::run_adb(*station, {"connect", unit->serial});
    // Each finished run prints one line beginning with this mark, so four of them mean that every
    // unit, the dropped one included, has its outcome.
    ASSERT_TRUE(watch.wait_for("■ ", 4, std::chrono::seconds(180))) << watch.output();
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(watch.interrupt(), 130);
    const std::string shown = watch.output();

    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(kit.deploy / "logs")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("shift-") && name.ends_with(".html")) pages.push_back(entry.path());
    }
    // Four runs in one shift share a single page.
    ASSERT_EQ(pages.size(), 1u) << shown;
    EXPECT_TRUE(installer::text::contains(shown, "📄 Страница дня: " + pages[0].string())) << shown;

    const fs::path work = kit.root / "browser";
    fs::create_directories(work);
    const fs::path screenshot = work / "shift.png";
    // The dead proxy and the host rule make network requests fail, and the profile folder inside
    // the kit keeps the user's own browser profile out of the test.
    std::vector<std::string> common = {"--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                                       "--disable-extensions", "--disable-background-networking",
                                       "--disable-component-update", "--disable-sync",
                                       "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
                                       "--user-data-dir=" + (work / "profile").string(), "--hide-scrollbars"};
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0) common.push_back("--no-sandbox");
    const std::string url = "file://" + pages[0].string();

    auto shot_args = common;
    shot_args.insert(shot_args.end(), {"--window-size=1400,900", "--screenshot=" + screenshot.string(), url});
    const BrowserRun shot = run_browser(*chromium, shot_args, work / "screenshot.err", std::chrono::seconds(90));
    ASSERT_TRUE(shot.ended) << "the browser did not end within 90 s\n" << read_all(work / "screenshot.err");
    ASSERT_EQ(shot.status, 0) << read_all(work / "screenshot.err");
    const auto image = decode_png(read_all(screenshot));
    ASSERT_TRUE(image) << "no PNG at " << screenshot << "\n" << read_all(work / "screenshot.err");
    EXPECT_EQ(image->width, 1400u);
    // Each verdict's colour shows: the rows rendered with their style.
    for (const auto& [name, colour] : {std::pair{"ready", std::array{0xd8, 0xf0, 0xdc}},
                                       std::pair{"hand", std::array{0xff, 0xf0, 0xc2}},
                                       std::pair{"failed", std::array{0xf9, 0xd3, 0xd3}}}) {
        // A low floor: 1000 pixels is less than one full line of this 1400-pixel-wide image.
        EXPECT_GT(pixels_of(*image, colour), 1000u) << name;
    }

    // The second start reuses the first one's profile folder, which works because run_browser
    // returns only after killing the group and reaping the browser.
    auto dom_args = common;
    dom_args.insert(dom_args.end(), {"--dump-dom", url});
    const BrowserRun dom = run_browser(*chromium, dom_args, work / "dom.err", std::chrono::seconds(90));
    ASSERT_TRUE(dom.ended) << "the browser did not end within 90 s\n" << read_all(work / "dom.err");
    const auto rows = rendered_rows(dom.out);
    ASSERT_EQ(rows.size(), 4u) << dom.out;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ready", ready.serial}, {"hand", denied.serial}, {"hand", no_wifi_ops.serial}, {"failed", dropped.serial}};
    // The order of rows is left open. With four rows and four different serials, finding each
    // expected pair leaves no room for an extra row.
    for (const auto& row : expected) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row.second << " " << row.first << "\n"
                                                                         << dom.out;
    }
    for (const char* count : {"устройств: <b>4</b>", "готово: <b>1</b>", "нужно вмешательство: <b>2</b>",
                              "ошибок: <b>1</b>"}) {
        EXPECT_TRUE(installer::text::contains(dom.out, count)) << count << "\n" << dom.out;
    }
    // PELLARO_SHIFT_SCREENSHOT names a file to keep the screenshot in, to look at.
    if (const char* keep = std::getenv("PELLARO_SHIFT_SCREENSHOT")) {
        // Reached only if the assertions that stop the test have passed. copy_file throws when it
        // cannot write, which fails the test.
        fs::copy_file(screenshot, keep, fs::copy_options::overwrite_existing);
    }
}

// The units' page of a run on all units, read as the file it is (no browser).
TEST(ShiftPageBrowser, ARunOnAllUnitsLeavesItsPageInTheLogsFolder) {
    auto units = unit_run::start_units_on_one_server(
        {stock_with({}), stock_with({}, {{"am_start_denied", {installer::CORVANE_MAIN_PKG}}})});
    const Kit kit = make_kit(*units.back());
    const ProgramRun run = run_program(*units.back(), kit, "", {"--deploy", "--all-units"});
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(kit.deploy / "logs")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("units-") && name.ends_with(".html")) pages.push_back(entry.path());
    }
    std::string shown;
    for (const auto& line : run.unit.lines) shown += line + "\n";
    ASSERT_EQ(pages.size(), 1u) << shown;
    EXPECT_TRUE(installer::text::contains(shown, "📄 Страница итога: " + pages[0].string())) << shown;
    // In the order adb lists the units.
    auto rows = rendered_rows(read_all(pages[0]));
    // Sorting removes adb's order from the comparison: pairs sort by verdict first, so "hand"
    // comes before "ready", as in the expected list.
    std::sort(rows.begin(), rows.end());
    const std::vector<std::pair<std::string, std::string>> expected = {{"hand", units[1]->serial},
                                                                       {"ready", units[0]->serial}};
    EXPECT_EQ(rows, expected) << read_all(pages[0]);
}

}  // namespace
