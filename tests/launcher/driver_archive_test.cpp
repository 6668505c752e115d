// Unpacking usb_driver.zip beside the built program.
#include <gtest/gtest.h>

#include "installer/text.h"

#include "platform/paths.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/zip_writer.h"

namespace launcher_test {
namespace {

using pellaro_test::build_zip;
using pellaro_test::ZipEntry;

class DriverArchiveTest : public LauncherTest {
protected:
    void put_archive(const std::vector<ZipEntry>& entries) const {
        write_bytes(deploy_dir() / "usb_driver.zip", build_zip(entries));
    }
    // Everything in the deploy folder except the program and the archive.
    std::vector<std::pair<std::string, fs::file_time_type>> extracted() const {
        auto files = snapshot(deploy_dir());
        std::erase_if(files, [this](const auto& file) {
            return file.first == "usb_driver.zip" || file.first == platform::path_to_utf8(program().filename());
        });
        return files;
    }
};

using installer::text::contains;

const std::string INF_TEXT = std::string(20000, 'x') + "[Version]\r\nSignature=\"$Windows NT$\"\r\n";

TEST_F(DriverArchiveTest, UnpacksTheDriverFolderAndPrintsItsPath) {
    put_archive({
        {"usb_driver/", ""},
        {"usb_driver/android_winusb.inf", INF_TEXT},
        {"usb_driver/amd64/WdfCoInstaller01009.dll", std::string("MZ\0\x90", 4), false},
        {"usb_driver/Читайте.txt", "Инструкция"},
        {"usb_driver/\x8f\xe0\xa8\xac\xa5\xe0.txt", "cp866", true, false},  // "Пример" in code page 866
        {"usb_driver\\sub\\back.txt", "backslashes", true, false},
    });
    const auto outcome = run_program({"--extract-driver"});
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const fs::path driver = fs::canonical(deploy_dir()) / "usb_driver";
    EXPECT_EQ(outcome.out, "Драйвер распакован в: " + platform::path_to_utf8(driver) + "\n");
    EXPECT_EQ(read_bytes(driver / "android_winusb.inf"), INF_TEXT);
    EXPECT_EQ(read_bytes(driver / "amd64" / "WdfCoInstaller01009.dll"), std::string("MZ\0\x90", 4));
    EXPECT_EQ(read_bytes(driver / platform::path_from_utf8("Читайте.txt")), "Инструкция");
    EXPECT_EQ(read_bytes(driver / platform::path_from_utf8("Пример.txt")), "cp866");
    EXPECT_EQ(read_bytes(driver / "sub" / "back.txt"), "backslashes");
}

TEST_F(DriverArchiveTest, ReplacesFilesOfAnEarlierUnpacking) {
    write_bytes(deploy_dir() / "usb_driver" / "android_winusb.inf", "old");
    put_archive({{"usb_driver/android_winusb.inf", INF_TEXT}});
    ASSERT_EQ(run_program({"--extract-driver"}).exit_status, 0);
    EXPECT_EQ(read_bytes(deploy_dir() / "usb_driver" / "android_winusb.inf"), INF_TEXT);
}

TEST_F(DriverArchiveTest, MissingArchiveAsksForIt) {
    const auto outcome = run_program({"--extract-driver"});
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_TRUE(contains(outcome.err, "\nОшибка: Положите usb_driver.zip рядом с install.exe\n")) << outcome.err;
}

TEST_F(DriverArchiveTest, MemberOutsideTheDestinationStopsEverything) {
    const std::string outside = platform::path_to_utf8(root() / "outside.txt");
    const std::vector<std::string> names = {
        "../outside.txt", "usb_driver/../../outside.txt", outside, ".", "./", "usb_driver/..", "usb_driver/../",
        "..\\outside.txt", "C:/outside.txt", "usb_driver/x.inf:stream",
    };
    for (const auto& name : names) {
        put_archive({{"usb_driver/good.inf", "good"}, {name, "evil"}, {"usb_driver/after.inf", "after"}});
        const auto outcome = run_program({"--extract-driver"});
        EXPECT_EQ(outcome.exit_status, 1) << name;
        EXPECT_TRUE(contains(outcome.err, "\nОшибка: Недопустимый путь в usb_driver.zip\n")) << name << outcome.err;
        EXPECT_TRUE(extracted().empty()) << name;
        EXPECT_FALSE(fs::exists(root() / "outside.txt")) << name;
        EXPECT_FALSE(fs::exists(deploy_dir().parent_path() / "outside.txt")) << name;
    }
}

TEST_F(DriverArchiveTest, BadArchivesFailWithAClearMessageAndWriteNothing) {
    const std::string good = build_zip({{"usb_driver/a.inf", INF_TEXT}, {"usb_driver/b.inf", INF_TEXT}});
    std::string cut_data = good;
    cut_data.erase(60, 200);  // member data gone, directory intact but shifted
    struct Case {
        const char* what;
        std::string archive;
        std::string message;
    };
    const Case cases[] = {
        {"symbolic link", build_zip({{"usb_driver/a.inf", "a"}, {"usb_driver/link", "/etc/passwd", false, true, 0120777}}),
         "символическую ссылку"},
        {"checksum", build_zip({{"usb_driver/a.inf", "a"}, {"usb_driver/b.inf", INF_TEXT, true, true, 0, true}}),
         "контрольная сумма не совпадает (usb_driver/b.inf)"},
        {"not a zip", "This is not an archive at all.\n", "usb_driver.zip не является ZIP-архивом или обрезан"},
        {"cut short", good.substr(0, good.size() / 2), "usb_driver.zip не является ZIP-архивом или обрезан"},
        {"data missing", cut_data, "usb_driver.zip повреждён"},
        {"empty file", "", "usb_driver.zip не является ZIP-архивом или обрезан"},
    };
    for (const auto& c : cases) {
        write_bytes(deploy_dir() / "usb_driver.zip", c.archive);
        const auto outcome = run_program({"--extract-driver"});
        EXPECT_EQ(outcome.exit_status, 1) << c.what;
        EXPECT_TRUE(contains(outcome.err, "\nОшибка: ")) << c.what;
        EXPECT_TRUE(contains(outcome.err, c.message)) << c.what << ": " << outcome.err;
        EXPECT_TRUE(extracted().empty()) << c.what;
    }
}

// Names that cannot all land are found before anything is written, and an
// earlier driver folder stays as it was.
TEST_F(DriverArchiveTest, NamesThatClashOrAreTooLongWriteNothing) {
    write_bytes(deploy_dir() / "usb_driver" / "android_winusb.inf", "earlier");
    const auto before = extracted();
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string message;
    };
    const Case cases[] = {
        {"file and folder", {{"usb_driver/first.inf", "1"}, {"usb_driver/a", "file"}, {"usb_driver/a/b", "below"}},
         "\nОшибка: usb_driver.zip содержит файл и папку с одним именем (usb_driver/a)\n"},
        {"300-byte name", {{"usb_driver/first.inf", "1"}, {"usb_driver/" + std::string(300, 'n'), "long"}},
         "\nОшибка: usb_driver.zip содержит слишком длинное имя (больше 255 байт): usb_driver/" +
             std::string(300, 'n') + "\n"},
        {"letter case", {{"usb_driver/first.inf", "1"}, {"usb_driver/A.inf", "A"}, {"usb_driver/a.inf", "a"}},
         "\nОшибка: usb_driver.zip содержит имена, которые различаются только регистром букв (usb_driver/A.inf, "
         "usb_driver/a.inf)\n"},
    };
    for (const Case& c : cases) {
        put_archive(c.entries);
        const auto outcome = run_program({"--extract-driver"});
        EXPECT_EQ(outcome.exit_status, 1) << c.what;
        EXPECT_TRUE(outcome.err.starts_with(c.message)) << c.what << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << c.what;
        EXPECT_EQ(extracted(), before) << c.what;
    }
}

// The driver folder is replaced as a whole, and only once all of it was
// unpacked: no temporary folder is left beside it.
TEST_F(DriverArchiveTest, UnpackedFolderReplacesTheEarlierOneWithNothingLeftBeside) {
    write_bytes(deploy_dir() / "usb_driver" / "stale.inf", "from an older driver");
    put_archive({{"usb_driver/android_winusb.inf", INF_TEXT}, {"usb_driver/amd64/x.dll", "dll"}});
    ASSERT_EQ(run_program({"--extract-driver"}).exit_status, 0);
    std::vector<std::string> names;
    for (const auto& [name, time] : extracted()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{platform::path_to_utf8(fs::path("usb_driver") / "amd64" / "x.dll"),
                                               platform::path_to_utf8(fs::path("usb_driver") / "android_winusb.inf")}));
    for (const auto& entry : fs::directory_iterator(deploy_dir())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

TEST_F(DriverArchiveTest, ExtractDriverWinsOverSelfCheckAndLeavesTheToolCacheAlone) {
    put_archive({{"usb_driver/android_winusb.inf", INF_TEXT}});
    const auto outcome = run_program({"--self-check", "--extract-driver"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_TRUE(contains(outcome.out, "Драйвер распакован в: ")) << outcome.out;
    EXPECT_FALSE(contains(outcome.out, "runtime")) << outcome.out;
    EXPECT_TRUE(fs::is_empty(cache_root()));
}

}  // namespace
}  // namespace launcher_test
