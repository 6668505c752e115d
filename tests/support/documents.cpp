#include "tests/support/documents.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>

namespace pellaro_test {

namespace {

namespace fs = std::filesystem;

// A file name no other test process or thread takes.
fs::path next_document_path() {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = PELLARO_TEST_DOCUMENTS_DIR;
    std::error_code error;
    fs::create_directories(folder, error);
    return folder / (std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".json");
}

}  // namespace

void keep_document_text(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text[start] != '{') return;
    std::ofstream out(next_document_path(), std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void keep_reports_in(const std::filesystem::path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() != ".json") continue;
        std::error_code copy_error;
        fs::copy_file(entry->path(), next_document_path(), fs::copy_options::overwrite_existing, copy_error);
    }
}

fs::path newest_report(const fs::path& logs, const std::string& action) {
    fs::path found;
    for (const auto& entry : fs::directory_iterator(logs)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("_" + action + ".json") && (found.empty() || name > found.filename().string())) {
            found = entry.path();
        }
    }
    return found;
}

}  // namespace pellaro_test
