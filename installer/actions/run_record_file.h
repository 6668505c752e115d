// The run's record on disk (see run_record.h), kept by the action scope: the
// file is made beside the transcript once the unit is chosen and each line
// goes to the system as it is written, so a killed program leaves it whole.
// The lines of writes about to be sent also wait for the storage device
// (they name what a power cut may leave changed); the lines after them only
// go to the system, as their loss costs nothing: a write without its outcome
// counts as one that may have gone through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/changes/run_record.h"
#include "installer/changes/write_record.h"
#include "platform/append_file.h"

namespace installer {

class RunRecordFile {
public:
    // Makes the file (only where none exists) and writes the run's first line; false when it cannot.
    bool open(const std::filesystem::path& path, const RunRecordHead& head);
    bool is_open() const { return file_.is_open(); }
    const std::filesystem::path& path() const { return file_.path(); }

    // The observer of the action's write recorder.
    void writes(WriteEvent event, const std::vector<std::size_t>& indexes, const std::vector<RecordedWrite>& writes);
    void after(const std::vector<RecordedWrite>& writes, const std::vector<ChangedValue>& values);
    // The last line; the file is closed.
    void end(std::string_view result, const std::optional<std::string>& ending);
    // The file goes (the action did nothing on any unit).
    void discard();

private:
    void append(const std::string& lines, bool durable);
    platform::AppendFile file_;
};

// After an undo of `record` that put everything back: a record of a run that
// did not end gets a line saying so (`by`: the undo's transcript), and is no
// longer named as unfinished. Other files are left alone.
void note_record_undone(const std::filesystem::path& record, std::string_view by);

}  // namespace installer
