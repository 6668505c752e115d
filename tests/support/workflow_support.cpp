#include "tests/support/workflow_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "installer/common.h"
#include "installer/text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/documents.h"

namespace workflows_test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> output_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string_view line : installer::text::split_lines(text)) lines.emplace_back(line);
    return lines;
}

}  // namespace

Kit make_kit(const pellaro_test::SimUnit& unit, bool with_suite) {
    Kit kit;
    kit.root = unit.work_dir / "kit";
    kit.deploy = kit.root / "deploy";
    kit.other_apks = kit.deploy / "other_apks";
    kit.main_apk = kit.root / "Pellaro" / "app" / "app-release.apk";
    kit.link_apk = kit.root / "Pellaro" / "link" / "link-release.apk";
    fs::create_directories(kit.deploy);
    fs::copy_file(PELLARO_INSTALL_PROGRAM, kit.deploy / "install");
    fs::copy(PELLARO_HOST_TOOLS_DIR, kit.deploy / "host_tools", fs::copy_options::recursive);
    if (with_suite) {
        build_apk(corvane_main_spec(), kit.main_apk);
        build_apk(corvane_link_spec(), kit.link_apk);
    }
    return kit;
}

ProgramRun run_program(const pellaro_test::SimUnit& unit, const Kit& kit, const std::string& input,
                       const std::vector<std::string>& options) {
    // The program's tool cache stays inside the kit (it is keyed by LOCALAPPDATA).
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    platform::ProcessOutcome outcome;
    ProgramRun run;
    std::vector<std::string> args = {"--no-pause"};
    args.insert(args.end(), options.begin(), options.end());
    run.unit = unit_run::run_on_unit(unit, [&] {
        outcome = platform::run_process({(kit.deploy / "install").string(), args, input, std::chrono::minutes(3)});
    });
    EXPECT_FALSE(outcome.timed_out) << outcome.out;
    // A run that succeeded says nothing on standard error, a failed one the
    // one line of its failure; either may say first what adb said about its
    // server (another program's adb on the PC).
    std::string own_err = outcome.err;
    for (;;) {
        const auto end = own_err.find('\n');
        const std::string line = own_err.substr(0, end);
        if (!line.starts_with("⚠️ ") || line.find("adb другой программы") == std::string::npos) break;
        own_err.erase(0, end == std::string::npos ? own_err.size() : end + 1);
    }
    if (outcome.exit_status == 0 && std::find(options.begin(), options.end(), "--yes") == options.end()) {
        EXPECT_EQ(own_err, "");
    } else if (outcome.exit_status == 1) {
        EXPECT_TRUE(own_err.starts_with("Ошибка: ")) << outcome.err;
    }
    run.err = outcome.err;
    pellaro_test::keep_document_text(outcome.out);
    pellaro_test::keep_reports_in(kit.deploy / "logs");
    run.unit.lines = output_lines(outcome.out);
    run.exit_code = outcome.exit_status;
    return run;
}

WatchingProgram::WatchingProgram(const Kit& kit, const std::vector<std::string>& options) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::string program = (kit.deploy / "install").string();
    const std::string cache = "LOCALAPPDATA=" + (kit.root / "cache").string();
    std::vector<std::string> words = {program, "--no-pause"};
    words.insert(words.end(), options.begin(), options.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        ::putenv(const_cast<char*>(cache.c_str()));
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);  // the end of input must not stop the watch
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
        ::close(out[0]);
        throw std::runtime_error("fork");
    }
    reader_ = std::thread([this, fd = out[0]] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            const auto now = std::chrono::steady_clock::now();
            const std::lock_guard lock(mutex_);
            text_.append(buffer, static_cast<std::size_t>(n));
            reads_.emplace_back(text_.size(), now);
            changed_.notify_all();
        }
        ::close(fd);
    });
}

WatchingProgram::~WatchingProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
}

bool WatchingProgram::wait_for(const std::string& needle, int times, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return occurrences(needle) >= times; });
}

int WatchingProgram::count(const std::string& needle) {
    const std::lock_guard lock(mutex_);
    return occurrences(needle);
}

std::optional<std::chrono::steady_clock::time_point> WatchingProgram::seen_at(const std::string& needle, int times) {
    const std::lock_guard lock(mutex_);
    const std::size_t end = end_of(needle, times);
    if (end == std::string::npos) return std::nullopt;
    // The first read that reached the needle's end.
    const auto read = std::find_if(reads_.begin(), reads_.end(), [end](const auto& done) { return done.first >= end; });
    if (read == reads_.end()) return std::nullopt;
    return read->second;
}

int WatchingProgram::interrupt() { return end_with(SIGINT); }

int WatchingProgram::end_with(int signal) {
    ::kill(pid_, signal);
    return wait_for_exit(std::chrono::seconds(60));
}

int WatchingProgram::wait_for_exit(std::chrono::seconds limit) {
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            reader_.join();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return -1;
}

std::chrono::milliseconds WatchingProgram::longest_silence() {
    const std::lock_guard lock(mutex_);
    std::chrono::milliseconds longest{0};
    auto last = started_;
    for (const auto& [end, at] : reads_) {
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(at - last));
        last = at;
    }
    return longest;
}

bool WatchingProgram::running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

std::string WatchingProgram::output() {
    const std::lock_guard lock(mutex_);
    return text_;
}

int WatchingProgram::occurrences(const std::string& needle) const {
    int found = 0;
    for (std::size_t at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) ++found;
    return found;
}

std::size_t WatchingProgram::end_of(const std::string& needle, int times) const {
    std::size_t at = text_.find(needle);
    for (int found = 1; at != std::string::npos && found < times; ++found) at = text_.find(needle, at + 1);
    return at == std::string::npos ? at : at + needle.size();
}

bool is_progress_line(std::string_view line) {
    return line.starts_with("⏳ ") && line.ends_with(" с") && line.find(", ") != std::string_view::npos;
}

installer::UnitSession& use_kit_in_process(const pellaro_test::SimUnit& unit, const Kit& kit) {
    installer::InstallerConfig config;
    config.SCRIPT_DIR = kit.deploy;
    config.APK_DIR = kit.root;
    config.OTHER_APKS_PATH = kit.other_apks;
    config.ADB_EXE = unit.adb_path;
    config.AAPT_EXE = PELLARO_TEST_AAPT;
    config.AAPT_NAME = "aapt";
    installer::UnitSession& session = unit_run::use_adb(unit.adb_path);
    session.kit = config;
    session.aapt = PELLARO_TEST_AAPT;
    return session;
}

WorkflowRun run_workflow(const pellaro_test::SimUnit& unit, const Kit& kit,
                         bool (*workflow)(installer::UnitSession& session, installer::ActionRecord& record)) {
    installer::UnitSession& session = use_kit_in_process(unit, kit);
    WorkflowRun run;
    installer::ActionRecord record;
    run.unit = unit_run::run_on_unit(unit, [&] { run.result = workflow(session, record); });
    pellaro_test::keep_reports_in(kit.deploy / "logs");
    return run;
}

nlohmann::json stock_with(const nlohmann::json& packages, const nlohmann::json& traits) {
    // `{}` arrives as null, which as a merge patch would delete the stock
    // unit's packages (its launcher among them); no packages means none added.
    const nlohmann::json added = packages.is_null() ? nlohmann::json::object() : packages;
    return {{"extends", "stock"}, {"packages", added}, {"traits", traits}};
}

nlohmann::json installed_app(long long version_code, const std::vector<std::string>& activities) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& activity : activities) {
        entries.push_back({{"name", activity},
                           {"actions", {"android.intent.action.MAIN"}},
                           {"categories", {"android.intent.category.LAUNCHER"}}});
    }
    return {{"version_code", version_code},
            {"version_name", "1." + std::to_string(version_code)},
            {"activities", entries}};
}

int in_order(const std::vector<std::string>& texts, const std::vector<std::string>& heads) {
    int at = -1;
    for (const auto& head : heads) {
        at = unit_run::find_prefix(texts, head, at + 1);
        if (at < 0) {
            ADD_FAILURE() << "missing in order: " << head << "\n" << installer::text::join(texts, "\n");
            return -1;
        }
    }
    return at;
}

nlohmann::json without_unit_times(nlohmann::json state) {
    if (state.is_object()) {
        for (auto& [key, item] : state.items()) {
            if (key == "first_install_time" || key == "last_update_time" || key == "time") {
                item = 0;
            } else {
                item = without_unit_times(std::move(item));
            }
        }
    } else if (state.is_array()) {
        for (auto& item : state) item = without_unit_times(std::move(item));
    }
    return state;
}

std::string joined(const std::vector<std::string>& lines) { return installer::text::join(lines, "\n"); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void damage_apk(const fs::path& apk, ApkDamage damage) {
    const std::string whole = read_file(apk);
    write_file(apk, damage == ApkDamage::cut_short ? whole.substr(0, whole.size() / 2)
                                                   : "<html><body>502 Bad Gateway</body></html>\n");
}

std::vector<std::string> call_texts(const std::vector<pellaro_test::JournalRecord>& calls) {
    std::vector<std::string> texts;
    for (const auto& call : calls) texts.push_back(installer::text::join(call.words, " "));
    return texts;
}

std::vector<std::vector<std::string>> csv_rows(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        for (const auto field : installer::text::split(line, ';')) {
            std::string value(field);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            fields.push_back(value);
        }
        rows.push_back(fields);
    }
    return rows;
}

}  // namespace workflows_test
