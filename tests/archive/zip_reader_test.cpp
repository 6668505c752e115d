// The ZIP reader on archives made in memory.
#include <gtest/gtest.h>

#include "archive/zip_reader.h"
#include "tests/support/zip_writer.h"

namespace pellaro_test {
namespace {

// The reader hands over a member in pieces, so they are appended in the order they arrive and the
// whole content can be compared at once. A ZipError passes through to the caller, which the
// failing cases below depend on.
std::string unpack(const std::string& archive, const archive::ZipMember& member) {
    std::string bytes;
    archive::read_zip_member(archive, member, [&bytes](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

TEST(ZipReader, ReadsMembersInArchiveOrder) {
    const std::string big(300000, 'z');
    for (const bool zip64 : {false, true}) {
        // The three-byte content is given with its length, because a plain literal would end at
        // its leading NUL.
        const std::string archive = build_zip({{"dir/", ""},
                                               {"dir/stored.bin", std::string("\0\1\2", 3), false},
                                               {"dir/packed.txt", big, true, true, 0, false, "", zip64},
                                               {"link", "target", false, true, 0120777}},
                                              zip64);
        const auto members = archive::read_zip_directory(archive);
        ASSERT_EQ(members.size(), 4u) << zip64;
        EXPECT_TRUE(members[0].is_directory);
        EXPECT_EQ(members[1].name, "dir/stored.bin");
        EXPECT_EQ(unpack(archive, members[1]), std::string("\0\1\2", 3));
        EXPECT_EQ(members[2].size, big.size());
        EXPECT_EQ(unpack(archive, members[2]), big);
        EXPECT_TRUE(members[3].is_symlink);
        EXPECT_FALSE(members[2].is_symlink);
    }
}

TEST(ZipReader, NamesFromTheUnicodePathFieldWhileItMatchesTheStoredName) {
    const std::string archive = build_zip({
        {"usb_driver/\x8f.txt", "a", true, false, 0, false, "usb_driver/Драйвер.txt"},
        {"plain.txt", "b", true, false, 0, false, "other.txt"},
    });
    const auto members = archive::read_zip_directory(archive);
    // The stored name gives way both when it is not valid UTF-8 (0x8f) and when it is plain ASCII.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "usb_driver/Драйвер.txt");
    EXPECT_EQ(members[1].name, "other.txt");
}

TEST(ZipReader, LegacyNamesAreUtf8WhenValidOtherwiseCodePage866) {
    EXPECT_EQ(archive::decode_legacy_zip_name("driver/android.inf"), "driver/android.inf");
    EXPECT_EQ(archive::decode_legacy_zip_name("Привет"), "Привет");
    // 0x8f cannot start a UTF-8 sequence, so the name is read as code page 866: 0x8f is П, 0xe0 is
    // р, 0xf0 and 0xf1 are Ё and ё.
    EXPECT_EQ(archive::decode_legacy_zip_name("\x8f\xe0\xa8\xa2\xa5\xe2 \xf0\xf1"), "Привет Ёё");
    EXPECT_EQ(archive::decode_legacy_zip_name("\xfc\xb3"), "№│");
}

TEST(ZipReader, ReportsWhatIsWrong) {
    const std::string good = build_zip({{"a.txt", std::string(5000, 'a')}});
    struct Case {
        std::string archive;
        archive::ZipProblem problem;
    };
    // Removing ten bytes also moves the directory ten bytes towards the start, while the offsets
    // written in the archive stay as they were.
    std::string cut = good;
    cut.erase(40, 10);  // member data shortened, directory intact
    // The second text has the end record's signature but is 19 bytes long, short of the 22 that
    // record takes; the third loses the tail of a real one.
    const Case cases[] = {
        {"", archive::ZipProblem::NotAZip},
        {"PK\x05\x06 but not really", archive::ZipProblem::NotAZip},
        {good.substr(0, good.size() - 3), archive::ZipProblem::NotAZip},
        {build_zip({{"a.txt", "abc", true, true, 0, true}}), archive::ZipProblem::ChecksumMismatch},
        {cut, archive::ZipProblem::Damaged},
    };
    for (const auto& c : cases) {
        // Reading the directory and unpacking share one try, so a case passes whichever of them
        // throws.
        try {
            for (const auto& member : archive::read_zip_directory(c.archive)) unpack(c.archive, member);
            ADD_FAILURE() << "no failure for case " << static_cast<int>(c.problem);
        } catch (const archive::ZipError& error) {
            EXPECT_EQ(error.problem, c.problem) << error.what();
        }
    }
}

}  // namespace
}  // namespace pellaro_test
