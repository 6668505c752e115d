// Where the suite APKs are looked for under the APK root.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "installer/common.h"
#include "installer/packages/kit_apks.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

// Each list is searched on its own, first candidate first, so main and link
// may come from different layouts.
TEST(SuiteApkSearch, FirstExistingCandidateOfEachList) {
    const fs::path root =
        fs::temp_directory_path() / ("pellaro-suite-apk-search-" + std::to_string(std::random_device{}()));
    fs::remove_all(root);
    auto touch = [&](const std::vector<std::string>& parts) {
        const fs::path file = root / installer::apk_candidate_path(parts);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "apk";
        return file;
    };
    const fs::path built_main = touch(installer::CORVANE_APK_MAIN_CANDIDATES[0]);
    touch(installer::CORVANE_APK_MAIN_CANDIDATES[1]);
    const fs::path kit_link = touch(installer::CORVANE_APK_LINK_CANDIDATES[1]);
    fs::create_directories(root / installer::apk_candidate_path(installer::CORVANE_APK_LINK_CANDIDATES[0]));

    const auto main_apk = installer::find_kit_apk(root, installer::CORVANE_APK_MAIN_CANDIDATES);
    const auto link_apk = installer::find_kit_apk(root, installer::CORVANE_APK_LINK_CANDIDATES);
    ASSERT_TRUE(main_apk.found && link_apk.found);
    EXPECT_EQ(*main_apk.found, built_main);
    EXPECT_EQ(*link_apk.found, kit_link);  // a folder of that name is not an APK
    // The paths looked at before the one found: the link's first candidate only.
    EXPECT_TRUE(main_apk.checked.empty());
    EXPECT_EQ(link_apk.checked, (std::vector<fs::path>{root / installer::apk_candidate_path(installer::CORVANE_APK_LINK_CANDIDATES[0])}));
    fs::remove_all(root);
}

}  // namespace
