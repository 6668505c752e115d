#include "installer/actions/unit_claim.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "installer/actions/unit_action.h"
#include "installer/changes/run_record.h"
#include "installer/console_io.h"
#include "platform/paths.h"

namespace installer {

namespace {

namespace fs = std::filesystem;

std::string holder_text(const platform::ClaimHolder& holder) {
    return holder.program + " (pid " + std::to_string(holder.pid) + ", с " + holder.since + ", " + holder.what + ")";
}

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

bool action_only_reads(const UnitAction& action) {
    return action.mode == ActionMode::plan || action.only_reads;
}

fs::path unit_claim_file(const std::string& serial) {
    return local_data_folder() / "Pellaro" / "claims" / (file_name_serial(serial) + ".claim");
}

bool claim_unit(const UnitSession& session, const UnitAction& action, ActionRecord& record,
                platform::ExclusiveClaim& claim) {
    if (!session.serial) return true;
    const fs::path file = unit_claim_file(*session.serial);
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    auto result = platform::claim_file(file, KIT_PROGRAM, action.name);
    if (result.status == platform::ClaimStatus::failed) {
        // Without the claims folder the run goes on unguarded; it is said.
        print_line("⚠️ Не удалось отметить, что с ГУ " + *session.serial + " работает эта программа (" +
                   result.error + "): следите, чтобы другая программа не работала с ним одновременно.");
        return true;
    }
    if (result.status == platform::ClaimStatus::claimed) {
        // An action that only reads holds no claim: it never stops another.
        if (!action_only_reads(action)) claim = std::move(result.claim);
        return true;
    }
    const std::string other = result.holder ? holder_text(*result.holder) : std::string("программа ещё не назвала себя");
    if (action_only_reads(action)) {
        print_line("ℹ️ С ГУ " + *session.serial + " сейчас работает другая программа: " + other +
                   ". Это действие только читает — продолжаю; увиденное может меняться по ходу её работы.");
        return true;
    }
    show_failure(&record, {FailureKind::unit_busy, "❌ С ГУ " + *session.serial +
                                                      " уже работает другая программа: " + other +
                                                      ". Ничего не делаю, чтобы не мешать ей."});
    note_step(record, "unit", false);
    return false;
}

std::vector<fs::path> unfinished_runs(const UnitSession& session, const fs::path& own) {
    std::vector<fs::path> found;
    if (!session.serial) return found;
    const std::string marker = "_" + file_name_serial(*session.serial) + "_";
    for (const auto& folder : log_folders(session.kit)) {
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            const fs::path& path = entry->path();
            const std::string name = platform::path_to_utf8(path.filename());
            if (!name.ends_with(RUN_RECORD_EXTENSION) || name.find(marker) == std::string::npos) continue;
            if (path == own) continue;
            const auto summary = summarize_run_record(file_text(path));
            if (summary && !summary->finished && !summary->undone && summary->writes > 0 && summary->head.serial == *session.serial) {
                found.push_back(path);
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

void show_unfinished_runs(const std::vector<fs::path>& records) {
    for (const auto& record : records) {
        const std::string path = platform::path_to_utf8(record);
        std::string line = "⚠️ На этом ГУ есть незаконченный прогон (программу остановили до конца): ";
        line.append(path).append(". Вернуть его изменения: ").append(KIT_PROGRAM).append(" --undo \"").append(path).append("\"");
        print_line(line);
    }
}

}  // namespace installer
