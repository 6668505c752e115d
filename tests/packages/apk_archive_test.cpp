// Whether bytes are a whole APK: archives made in memory, cut and broken the
// ways a download or a copy breaks them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/packages/apk_archive.h"
#include "tests/support/zip_writer.h"

namespace installer {
namespace {

using pellaro_test::build_zip;

// This wording does double duty: it is the expected verdict of apk_archive_problem and the reason
// that damaged_apk_line puts in parentheses.
const std::string NOT_A_WHOLE_ARCHIVE = "не ZIP-архив или обрезан";

TEST(ApkArchive, OnlyAWholeArchiveWithAManifestIsAnApk) {
    const std::string manifest(3000, 'm');  // stands for the binary XML
    const std::string good = build_zip({{"AndroidManifest.xml", manifest}, {"classes.dex", std::string(9000, 'd')},
                                        {"resources.arsc", "r", false}});
    // A little-endian 32-bit field of the archive overwritten.
    const auto patched = [&good](std::size_t at, std::uint32_t value) {
        // Works on a copy, so each broken case starts again from the whole archive.
        std::string bytes = good;
        // Lowest byte first, as ZIP stores its numbers: 0xFFFF is written as FF FF 00 00.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    // The ZIP end record is 22 bytes long when no archive comment follows it, so it starts that
    // far from the end. Its field at +12 is the directory's size, at +16 the directory's offset.
    const std::size_t end_record = good.size() - 22;
    // Two of the offset's four bytes are enough, because the contents total about 12,000 bytes and
    // the archive stays below 65,536. The unsigned casts keep a byte of 0x80 or more from turning
    // negative before the OR.
    const std::size_t directory_at = static_cast<unsigned char>(good[end_record + 16]) |
                              static_cast<unsigned char>(good[end_record + 17]) << 8;
    std::string shifted = good;
    shifted.erase(40, 10);  // the first entry's data shortened: every later local header is off
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> problem;
    };
    // nullopt means no problem was found. The field at +42 of a directory entry holds the offset
    // of that entry's local header, so patching it leaves the directory readable but sends the
    // lookup far outside the file.
    const std::vector<Case> cases = {
        {"whole APK", good, std::nullopt},
        {"manifest stored, not packed", build_zip({{"AndroidManifest.xml", manifest, false}}), std::nullopt},
        {"empty file", "", NOT_A_WHOLE_ARCHIVE},
        {"an HTML error page saved as .apk", "<html><body>404 Not Found</body></html>\n", NOT_A_WHOLE_ARCHIVE},
        {"download cut short", good.substr(0, good.size() / 2), NOT_A_WHOLE_ARCHIVE},
        {"last bytes missing", good.substr(0, good.size() - 1), NOT_A_WHOLE_ARCHIVE},
        {"bytes lost in the middle", shifted, NOT_A_WHOLE_ARCHIVE},
        {"directory longer than the file", patched(end_record + 12, 0xFFFF), NOT_A_WHOLE_ARCHIVE},
        {"a local header past the end", patched(directory_at + 42, 0x7FFFFFFF), NOT_A_WHOLE_ARCHIVE},
        {"an archive that is no APK", build_zip({{"readme.txt", "hello"}}), "в архиве нет AndroidManifest.xml"},
        {"manifest only in a folder", build_zip({{"res/AndroidManifest.xml", manifest}}),
         "в архиве нет AndroidManifest.xml"},
    };
    for (const Case& c : cases) EXPECT_EQ(apk_archive_problem(c.bytes), c.problem) << c.what;
}

TEST(ApkArchive, TheLineNamesTheFileAndWhatToDo) {
    EXPECT_EQ(damaged_apk_line("/kit/Pellaro/app/app-release.apk", NOT_A_WHOLE_ARCHIVE),
              "❌ APK повреждён (не ZIP-архив или обрезан): /kit/Pellaro/app/app-release.apk — скачайте комплект заново");
    // Only the bare reason comes back here, without the file name or the advice that
    // damaged_apk_line adds.
    EXPECT_EQ(apk_file_problem("/nonexistent/pellaro/app-release.apk"), "файл не открывается");
}

}  // namespace
}  // namespace installer
