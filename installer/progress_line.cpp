#include "installer/progress_line.h"

#include <algorithm>
#include <utility>

#include "installer/text.h"

namespace installer {

namespace {

// The label as the line shows it: without the spaces, hourglass and ellipsis
// that its console line has around it.
std::string label_words(std::string_view label) {
    constexpr std::string_view hourglass = "⏳ ";
    constexpr std::string_view ellipsis = "…";
    label = text::trim(label);
    if (label.starts_with(hourglass)) label.remove_prefix(hourglass.size());
    if (label.ends_with(ellipsis)) label.remove_suffix(ellipsis.size());
    return std::string(text::trim(label));
}

}  // namespace

std::optional<std::string> progress_line_due(const ProgressReading& reading, std::chrono::steady_clock::time_point now) {
    if (reading.show == ProgressShow::none) return std::nullopt;
    const auto every = reading.show == ProgressShow::in_place ? IN_PLACE_EVERY : PLAIN_EVERY;
    if (now - reading.last_shown < every) return std::nullopt;
    std::string line = "⏳ " + label_words(reading.label);
    if (reading.writes_planned) {
        line += " — записи " + std::to_string(reading.writes_done) + "/" + std::to_string(*reading.writes_planned);
    } else if (reading.writes_done > 0) {
        line += " — записи " + std::to_string(reading.writes_done);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - reading.started).count();
    return line + ", " + std::to_string(seconds) + " с";
}

ProgressLine::ProgressLine(std::string label) {
    {
        const std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        reading_.show = progress_show_here();
        reading_.label = std::move(label);
        reading_.started = now;
        reading_.last_shown = now;
    }
    // Started once the reading is whole.
    thread_ = std::thread([this] { show_while_running(); });
}

ProgressLine::~ProgressLine() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    wipe_progress_text();
}

void ProgressLine::relabel(std::string label) {
    const std::lock_guard lock(mutex_);
    reading_.label = std::move(label);
}

void ProgressLine::count_writes(std::size_t answered) {
    const std::lock_guard lock(mutex_);
    reading_.writes_done += answered;
}

void ProgressLine::show_while_running() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // A quarter of the shortest interval keeps each line close to its time.
        if (wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) return;
        const auto now = std::chrono::steady_clock::now();
        // A normal line counts as shown progress: the line comes after silence only.
        reading_.last_shown = std::max(reading_.last_shown, last_console_text());
        auto line = progress_line_due(reading_, now);
        if (!line) continue;
        reading_.last_shown = now;
        const ProgressShow show = reading_.show;
        lock.unlock();
        show_progress_text(show, *line);
        lock.lock();
    }
}

}  // namespace installer
