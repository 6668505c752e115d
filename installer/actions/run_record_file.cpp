/*
 * Keeps a run's record in a file that grows line by line: open writes the head, writes and after
 * add lines as the action proceeds, and end or discard finishes it. Whether the file is open is
 * the only state, so after a failed append or the end the later calls do nothing.
 * note_record_undone works apart from the class, on a record named by its path.
 */
#include "installer/actions/run_record_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace installer {

bool RunRecordFile::open(const std::filesystem::path& path, const RunRecordHead& head) {
    auto made = platform::create_new_file(path);
    if (made.status != platform::NewFileStatus::created) return false;
    file_ = std::move(made.file);
    append(record_head_line(head), true);
    // append closes the file on failure, so this is false when the head could not be written or
    // flushed.
    return file_.is_open();
}

void RunRecordFile::writes(WriteEvent event, const std::vector<std::size_t>& indexes,
                           const std::vector<RecordedWrite>& writes) {
    if (!file_.is_open()) return;
    // The batch goes out in one append, so 30 writes about to be sent cost one flush. Each index
    // must be a valid position in `writes`.
    std::string lines;
    for (const auto index : indexes) {
        lines += event == WriteEvent::sending ? record_write_line(index, writes[index])
                                              : record_outcome_line(index, writes[index]);
    }
    append(lines, event == WriteEvent::sending);
}

void RunRecordFile::after(const std::vector<RecordedWrite>& writes, const std::vector<ChangedValue>& values) {
    if (file_.is_open()) append(record_after_line(writes, values), false);
}

void RunRecordFile::end(std::string_view result, const std::optional<std::string>& ending) {
    if (!file_.is_open()) return;
    append(record_end_line(result, ending), true);
    file_.close();
}

void RunRecordFile::discard() {
    if (!file_.is_open()) return;
    // Copied first, as the path is still needed once the file is closed.
    const std::filesystem::path path = file_.path();
    file_.close();
    std::error_code error;
    std::filesystem::remove(path, error);
}

void RunRecordFile::append(const std::string& lines, bool durable) {
    // A disk that refuses the record stops it; the action goes on (its report is written at the end).
    if (!file_.append(lines) || (durable && !file_.flush_to_disk())) file_.close();
}

void note_record_undone(const std::filesystem::path& record, std::string_view by) {
    std::string text;
    {
        std::ifstream in(record, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto summary = summarize_run_record(text);
    // A record already marked as undone is left alone, so a second undo adds no second line.
    if (!summary || summary->finished || summary->undone) return;
    std::ofstream out(record, std::ios::binary | std::ios::app);
    // A torn last line (the run was killed while writing it) is ended first.
    if (!text.empty() && text.back() != '\n') out << '\n';
    out << record_undone_line(by);
}

}  // namespace installer
