#include "installer/packages/kit_apks.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "installer/common.h"
#include "installer/text.h"
#include "platform/paths.h"

namespace installer {

namespace {

namespace fs = std::filesystem;

bool has_apk_suffix(const std::string& name) {
    if (name.size() < 4) return false;
    const std::string suffix = name.substr(name.size() - 4);
    return platform::file_names_case_insensitive() ? text::ascii_lower(suffix) == ".apk"
                                                   : suffix == ".apk";
}

// Hidden names (a leading ".") are system or editor leftovers and are left alone.
bool is_hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

// Walks one folder and the folders below it. A folder that cannot be opened or
// read to its end is named in `search.unreadable_folders`; the walk goes on
// with the others. Links to folders are not followed.
void walk_folder(const fs::path& folder, SideLoadSearch& search,
                 std::vector<std::pair<std::string, fs::path>>& found) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    std::vector<fs::path> subfolders;
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = platform::path_to_utf8(it->path().filename());
        if (is_hidden(name)) continue;
        std::error_code entry_error;
        if (it->is_directory(entry_error) && !it->is_symlink(entry_error)) {
            subfolders.push_back(it->path());
        } else if (it->is_regular_file(entry_error) && has_apk_suffix(name)) {
            found.emplace_back(text::utf8_lower(platform::path_to_utf8(it->path())), it->path());
        }
    }
    if (error) search.unreadable_folders.push_back(folder);
    for (const fs::path& subfolder : subfolders) walk_folder(subfolder, search, found);
}

}  // namespace

KitApkSearch find_kit_apk(const fs::path& apk_dir, const std::vector<std::vector<std::string>>& candidates) {
    KitApkSearch search;
    for (const auto& parts : candidates) {
        fs::path full = apk_dir / apk_candidate_path(parts);
        std::error_code error;
        if (fs::is_regular_file(full, error)) {
            search.found = std::move(full);
            return search;
        }
        search.checked.push_back(std::move(full));
    }
    return search;
}

SideLoadSearch search_other_apks(const fs::path& root) {
    SideLoadSearch search;
    std::error_code error;
    if (!fs::is_directory(root, error)) return search;

    // The technician sorts APKs into folders of any depth.
    std::vector<std::pair<std::string, fs::path>> found;  // (lower-cased path, path)
    walk_folder(root, search, found);
    // Ties (names differing only in case) keep a fixed order by the raw path.
    std::sort(found.begin(), found.end());
    search.apks.reserve(found.size());
    for (auto& entry : found) search.apks.push_back(std::move(entry.second));
    return search;
}

}  // namespace installer
