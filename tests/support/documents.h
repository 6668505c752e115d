// The reports and --json documents the tests see are kept for the schema
// check (tests/documents): each is copied under a name of its own into the
// build's test-documents folder, which the check reads when the tests are done.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pellaro_test {

// Keeps a document the program printed (its standard output); text that is
// not a JSON object (a human-readable run) is left alone.
void keep_document_text(std::string_view text);

// Keeps every report (*.json) in the folder (a kit's logs folder).
void keep_reports_in(const std::filesystem::path& folder);

// The newest report of the action ("..._ACTION.json") in a logs folder; empty when none.
std::filesystem::path newest_report(const std::filesystem::path& logs, const std::string& action);

}  // namespace pellaro_test
