// Hostile and very long unit output: every reader stays correct on a single
// 1 MiB line made of its own markers, and on a 50 MiB providers dump.
#include <gtest/gtest.h>

#include <string>

#include "installer/device/adb.h"
#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "installer/text.h"

namespace installer {
namespace {

// Runs the text readers on input far larger than a unit normally prints, built in memory with no
// device. The first test repeats a reader's own keywords on one line, so that a reader which
// rescans the rest of the line at every near match would become very slow; the second looks for
// one provider at the end of a huge dump. No time is measured here, only the results are.
constexpr std::size_t MIB = 1024 * 1024;

// Returns whole pieces only, so the result may overshoot: "List " for 1048576 bytes gives 209716
// pieces, 1048580 bytes. One-byte and two-byte pieces come out exact, which the size checks below
// rely on. The piece must not be empty, or the loop would not end.
std::string repeat_to(std::string_view piece, std::size_t size) {
    std::string out;
    out.reserve(size + piece.size());
    while (out.size() < size) out += piece;
    return out;
}

TEST(LongOutput, OneMebibyteLineOfMarkers) {
    const std::string package = "com.corvane.client";

    EXPECT_EQ(parse_device_serial(repeat_to("List ", MIB) + "\nS\tdevice\n"), "S");
    EXPECT_EQ(parse_device_serial(repeat_to("x ", MIB)), std::nullopt);
    EXPECT_EQ(parse_user_packages("package:" + repeat_to("a", MIB)).front().size(), MIB);

    // The repeated versionCode=x has no digits and is passed over, and the 9 at the end of the
    // same line is still found.
    const auto version = parse_installed_version_info(package, repeat_to("versionCode=x", MIB) + "versionCode=9");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->version_code, 9);

    const auto long_name = parse_installed_version_info(package, "versionName=" + repeat_to("1", MIB));
    ASSERT_TRUE(long_name.has_value());
    EXPECT_EQ(long_name->version_name->size(), MIB);

    EXPECT_EQ(parse_requested_permissions("requested permissions:\n" + repeat_to("a.", MIB)).size(), 1u);

    // The bracket is not closed anywhere, so there is no record although the interface name
    // follows.
    const std::string open_records = repeat_to("Service [", MIB) + "\n" +
                                     std::string(ACCESSIBILITY_SERVICE_INTERFACE) + "\n";
    EXPECT_TRUE(parse_declared_services(package, open_records, ACCESSIBILITY_SERVICE_INTERFACE).empty());
    // The repeated [x] is closed but lacks the colon of a record header; only the last bracket on
    // the line has it.
    const std::string unclosed = repeat_to("Service [x]", MIB) + "Service [" + package + "/.A]:\n" +
                                 std::string(ACCESSIBILITY_SERVICE_INTERFACE) + "\n";
    EXPECT_EQ(parse_declared_services(package, unclosed, ACCESSIBILITY_SERVICE_INTERFACE),
              std::vector<std::string>{package + "/" + package + ".A"});

    // These three differ in slash and dot: the name before the first slash is taken, a dotted word
    // without a slash is taken whole, and a name without a dot is no package.
    EXPECT_EQ(provider_owner_from_output(repeat_to("a.b/", MIB)), "a.b");
    EXPECT_EQ(provider_owner_from_output(repeat_to("a.", MIB) + "a"), repeat_to("a.", MIB) + "a");
    EXPECT_EQ(provider_owner_from_output(repeat_to("a/ ", MIB)), std::nullopt);

    const std::string marker = "[com.geely.appstore.AppstoreProvider]:\n";
    // The many a/ words have no dot and are skipped until c.d/.E; in the next check there is no
    // such word and no closing brace.
    EXPECT_EQ(provider_owner_from_providers_dump(marker + "Provider{" + repeat_to(" a/ b", MIB) + " c.d/.E}",
                                                 "com.geely.appstore.AppstoreProvider"),
              "c.d");
    EXPECT_EQ(provider_owner_from_providers_dump(marker + "Provider{" + repeat_to(" a", MIB),
                                                 "com.geely.appstore.AppstoreProvider"),
              std::nullopt);
    EXPECT_EQ(text::normalise_line_endings(repeat_to("\r", MIB)).find('\r'), std::string::npos);
}

TEST(LongOutput, FiftyMebibyteProvidersDump) {
    const std::string authority = "com.geely.appstore.AppstoreProvider";
    std::string dump = "ContentProvider Authorities:\n";
    // The slack above 50 MiB leaves room for the entry that crosses the limit and for the closing
    // one, so the buffer is not reallocated.
    dump.reserve(50 * MIB + 4096);
    std::size_t n = 0;
    while (dump.size() < 50 * MIB) {
        const std::string name = "com.vendor.app" + std::to_string(n++);
        dump += "  [" + name + ".provider]:\n    Provider{" + std::to_string(n) + " " + name +
                "/.DataProvider}\n      applicationInfo=ApplicationInfo{" + name + "}\n";
    }
    // The wanted entry comes last and has another line before its Provider line, so the reader has
    // to go on past lines it does not need.
    dump += "  [" + authority + "]:\n    applicationInfo=x\n    Provider{1 com.holder.last/.StoreProvider}\n";
    EXPECT_EQ(provider_owner_from_providers_dump(dump, authority), "com.holder.last");
    EXPECT_EQ(provider_owner_from_providers_dump(dump, "com.absent.authority"), std::nullopt);
    // Read without an authority, the same text yields the last provider's owner and not
    // com.vendor.app0, the first one.
    EXPECT_EQ(provider_owner_from_output(dump), "com.holder.last");
}

}  // namespace
}  // namespace installer
