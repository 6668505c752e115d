// The driver archive's member names and stored data checked as a whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/driver_archive_check.h"

namespace launcher {
namespace {

using archive::ZipMember;

TEST(DriverArchiveLanding, NamesThatCannotAllLandAreRefused) {
    struct Case {
        const char* what;
        std::vector<LandingPath> paths;
        std::optional<std::string> problem;
    };
    const std::string long_part(256, 'n');
    const std::string long_cyrillic_part = [] {
        std::string part;
        for (int i = 0; i < 128; ++i) part += "ж";  // 256 bytes, 128 letters
        return part;
    }();
    const Case cases[] = {
        {"a driver folder", {{"usb_driver", true}, {"usb_driver/a.inf", false}, {"usb_driver/amd64/b.dll", false}},
         std::nullopt},
        {"folders listed again or implied first", {{"usb_driver/x/y.inf", false}, {"usb_driver/x", true}, {"usb_driver/x", true}},
         std::nullopt},
        {"folders differing in case merge", {{"usb_driver/A/one", false}, {"usb_driver/a/two", false}}, std::nullopt},
        {"file then a member below it", {{"usb_driver/a", false}, {"usb_driver/a/b", false}},
         "usb_driver.zip содержит файл и папку с одним именем (usb_driver/a)"},
        {"member below, then the file", {{"usb_driver/a/b", false}, {"usb_driver/a", false}},
         "usb_driver.zip содержит файл и папку с одним именем (usb_driver/a)"},
        {"folder entry and a file", {{"usb_driver/a", true}, {"usb_driver/a", false}},
         "usb_driver.zip содержит файл и папку с одним именем (usb_driver/a)"},
        {"same file twice", {{"usb_driver/a.inf", false}, {"usb_driver/a.inf", false}},
         "usb_driver.zip содержит один файл дважды (usb_driver/a.inf)"},
        {"case-folded duplicate", {{"usb_driver/Readme.TXT", false}, {"usb_driver/readme.txt", false}},
         "usb_driver.zip содержит имена, которые различаются только регистром букв (usb_driver/Readme.TXT, "
         "usb_driver/readme.txt)"},
        {"Cyrillic case-folded duplicate", {{"usb_driver/Драйвер.inf", false}, {"usb_driver/дРАЙВЕР.inf", false}},
         "usb_driver.zip содержит имена, которые различаются только регистром букв (usb_driver/Драйвер.inf, "
         "usb_driver/дРАЙВЕР.inf)"},
        {"name part of 256 bytes", {{"usb_driver/" + long_part, false}},
         "usb_driver.zip содержит слишком длинное имя (больше 255 байт): usb_driver/" + long_part},
        {"name part of 128 letters in 256 bytes", {{"usb_driver/" + long_cyrillic_part, false}},
         "usb_driver.zip содержит слишком длинное имя (больше 255 байт): usb_driver/" + long_cyrillic_part},
        {"path of 161 characters", {{"usb_driver/" + std::string(150, 'p'), false}},
         "usb_driver.zip содержит слишком длинный путь (больше 160 символов): usb_driver/" + std::string(150, 'p')},
        {"path of 160 characters", {{"usb_driver/" + std::string(149, 'p'), false}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(landing_problem(c.paths), c.problem) << c.what;
}

ZipMember stored(const std::string& name, std::uint64_t offset, std::uint64_t compressed, std::uint64_t size) {
    ZipMember member;
    member.name = name;
    member.local_header_offset = offset;
    member.compressed_size = compressed;
    member.size = size;
    return member;
}

TEST(DriverArchiveStorage, OverlappingMembersAndOversizeAreRefused) {
    struct Case {
        const char* what;
        std::vector<ZipMember> members;
        std::optional<std::string> problem;
    };
    // A local header takes at least 30 bytes before the member's data.
    const Case cases[] = {
        {"members one after another", {stored("usb_driver/a", 0, 100, 5000), stored("usb_driver/b", 142, 10, 10)},
         std::nullopt},
        {"listed out of order", {stored("usb_driver/b", 142, 10, 10), stored("usb_driver/a", 0, 100, 5000)},
         std::nullopt},
        {"one stream for two names", {stored("usb_driver/a", 0, 100, 5000), stored("usb_driver/b", 0, 100, 5000)},
         "usb_driver.zip повреждён: записи архива перекрываются (usb_driver/a, usb_driver/b)"},
        {"a header inside the data before it",
         {stored("usb_driver/a", 0, 100, 5000), stored("usb_driver/b", 60, 10, 10)},
         "usb_driver.zip повреждён: записи архива перекрываются (usb_driver/a, usb_driver/b)"},
        {"just at the limit", {stored("usb_driver/a", 0, 1000, 200ull << 20), stored("usb_driver/b", 2000, 1000, 56ull << 20)},
         std::nullopt},
        {"one byte over the limit",
         {stored("usb_driver/a", 0, 1000, 200ull << 20), stored("usb_driver/b", 2000, 1000, (56ull << 20) + 1)},
         "usb_driver.zip слишком велик в распакованном виде: больше 256 МБ"},
        {"a size that would wrap the sum",
         {stored("usb_driver/a", 0, 10, ~0ull), stored("usb_driver/b", 100, 10, ~0ull)},
         "usb_driver.zip слишком велик в распакованном виде: больше 256 МБ"},
    };
    for (const Case& c : cases) EXPECT_EQ(storage_problem(c.members), c.problem) << c.what;
}

}  // namespace
}  // namespace launcher
