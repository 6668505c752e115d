// Where the suite APKs are looked for under the APK root.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "installer/common.h"
#include "installer/workflows/suite_install.h"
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

    const auto main_apk = installer::resolve_corvane_apk(root, installer::CORVANE_APK_MAIN_CANDIDATES, "main");
    const auto link_apk = installer::resolve_corvane_apk(root, installer::CORVANE_APK_LINK_CANDIDATES, "link");
    ASSERT_TRUE(main_apk && link_apk);
    EXPECT_EQ(main_apk->first, built_main);
    EXPECT_EQ(main_apk->second, "app-release.apk");
    EXPECT_EQ(link_apk->first, kit_link);  // a folder of that name is not an APK
    EXPECT_EQ(link_apk->second, "link-release.apk");
    fs::remove_all(root);
}

}  // namespace
