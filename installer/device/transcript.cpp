#include "installer/device/transcript.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "installer/text.h"
#include "platform/calendar.h"
#include "platform/paths.h"

namespace installer {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

namespace {

// Local wall-clock time of day with milliseconds: "03:41:07.512".
std::string time_of_day() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm local = platform::local_time(seconds);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return stamp;
}

// Each line of the text behind the prefix; nothing for an empty text.
std::string indented(std::string_view text, std::string_view prefix) {
    std::string block;
    for (const auto line : text::split_lines(text)) {
        block += prefix;
        block += line;
        block += '\n';
    }
    return block;
}

std::string seconds_text(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

}  // namespace

std::string cut_in_middle(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // With 40000 ASCII bytes and a limit of 32768, head is 16384, tail_start is 23616 and the
    // marker reports 7232 bytes. Inside a multi-byte character head moves back and tail_start
    // forward, so slightly more is left out. The marker comes on top of the limit.
    std::size_t head = limit / 2;
    std::size_t tail_start = text.size() - limit / 2;
    while (head > 0 && is_continuation_byte(text[head])) --head;
    while (tail_start < text.size() && is_continuation_byte(text[tail_start])) ++tail_start;
    std::string cut(text.substr(0, head));
    if (!cut.empty() && cut.back() != '\n') cut += '\n';
    cut += "[… пропущено " + std::to_string(tail_start - head) + " байт …]\n";
    cut += text.substr(tail_start);
    return cut;
}

void Transcript::console_text(std::string_view text) {
    if (text.empty()) return;
    write(text);
    // Remembered so that record_run can start its block on a fresh line after a prompt or other
    // unfinished line.
    at_line_start_ = text.back() == '\n';
}

void Transcript::record_run(const RunRecord& run) {
    std::string block = at_line_start_ ? "" : "\n";
    block += "[" + time_of_day() + "] $ " + run.shown + "\n";
    if (run.input) block += indented(*run.input, "  < ");
    if (!run.failure.empty()) {
        block += "  = не выполнено: " + run.failure + " (" + seconds_text(run.duration) + " с)\n";
    } else {
        block += "  = код " + std::to_string(run.exit_status) + (run.timed_out ? ", время вышло" : "") + ", " +
                 (run.in_session.empty() ? seconds_text(run.duration) + " с" : run.in_session) + "\n";
    }
    block += indented(cut_in_middle(run.out, TRANSCRIPT_OUTPUT_LIMIT), "  | ");
    block += indented(cut_in_middle(run.err, TRANSCRIPT_OUTPUT_LIMIT), "  ! ");
    write(block);
    at_line_start_ = true;
}

void Transcript::note(std::string_view line) {
    write(std::string(at_line_start_ ? "" : "\n") + "[" + std::string(line) + "]\n");
    at_line_start_ = true;
}

bool Transcript::open_file(const std::vector<std::filesystem::path>& candidates) {
    if (failed_) return false;
    for (const auto& path : candidates) {
        path_ = path;
        std::error_code error;
        // An error here is ignored: the open below shows whether the path can be used.
        std::filesystem::create_directories(path.parent_path(), error);
        file_.clear();
        file_.open(path, std::ios::binary | std::ios::trunc);
        if (file_) break;
    }
    if (!file_.is_open()) {
        fail();
        return false;
    }
    // Set before the write: with open_ still false, write would add the held text to itself
    // instead of the file.
    open_ = true;
    write(pending_);
    pending_.clear();
    pending_.shrink_to_fit();
    // Not simply true, since writing the held text may have failed and closed the file.
    return open_;
}

std::optional<std::filesystem::path> Transcript::file() const {
    if (!open_) return std::nullopt;
    return path_;
}

bool Transcript::rename_file(const std::filesystem::path& path) {
    if (!open_ || path == path_) return false;
    file_.close();
    std::error_code error;
    std::filesystem::rename(path_, path, error);
    if (!error) path_ = path;
    // Written on from where it ended, under whichever name it has now.
    file_.clear();
    file_.open(path_, std::ios::binary | std::ios::app);
    if (!file_) fail();
    return !error && open_;
}

void Transcript::close() {
    if (open_) file_.close();
    open_ = false;
}

void Transcript::discard() {
    if (!open_) return;
    close();
    std::error_code error;
    std::filesystem::remove(path_, error);
}

void Transcript::write(std::string_view text) {
    if (failed_) return;
    if (!open_) {
        pending_ += text;
        return;
    }
    file_.write(text.data(), static_cast<std::streamsize>(text.size()));
    file_.flush();
    // Checked after the flush, because a full disk may show only when buffered bytes are pushed
    // out.
    if (!file_) fail();
}

// Nothing resets failed_, so from here on write drops its text and open_file refuses; text still
// held is discarded.
void Transcript::fail() {
    // The warning reaches the console only: this transcript writes nothing more.
    failed_ = true;
    open_ = false;
    pending_.clear();
    if (file_.is_open()) file_.close();
    ConsoleTeeScope quiet(nullptr);
    print_line("⚠️ Журнал не записан" + (path_.empty() ? std::string() : " (" + platform::path_to_utf8(path_) + ")") +
               "; работа продолжается.");
}

}  // namespace installer
