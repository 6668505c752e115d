// Reading ZIP archives held in memory: the central directory, then each
// member's bytes, inflated with zlib and checked against the stored CRC-32.
// The launcher unpacks the driver archive with it; the installer checks that an
// APK is a whole archive before it goes to the unit.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

enum class ZipProblem {
    NotAZip,            // no end-of-central-directory record
    Truncated,          // a record or a member's data runs past the end of the file
    Damaged,            // inconsistent records or a deflate stream that does not decode
    ChecksumMismatch,   // the CRC-32 or the size of the unpacked bytes differs from the record
    Unsupported,        // encryption, a compression method other than stored/deflate, split archives
};

struct ZipError : std::runtime_error {
    ZipProblem problem;
    std::string member;  // the member's name when one is concerned
    ZipError(ZipProblem p, std::string member_name, const std::string& detail)
        : std::runtime_error(detail), problem(p), member(std::move(member_name)) {}
};

// Size of a local file header without its name and extra field.
inline constexpr std::uint64_t ZIP_LOCAL_HEADER_SIZE = 30;

struct ZipMember {
    std::string name;        // UTF-8, "/" between the parts (a stored "\" counts as one)
    bool is_directory = false;
    bool is_symlink = false;  // a Unix symbolic link stored by the archiver
    bool is_encrypted = false;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
};

// The members in archive order. Throws ZipError.
std::vector<ZipMember> read_zip_directory(std::string_view archive);

// The member's stored bytes (still packed), after its local header: the
// header must be one and lie, with the bytes, within the archive. Throws
// ZipError.
std::string_view zip_member_data(std::string_view archive, const ZipMember& member);

// Unpacks one member, handing the bytes to `sink` in pieces, and checks their
// CRC-32 and size. Throws ZipError.
void read_zip_member(std::string_view archive, const ZipMember& member,
                     const std::function<void(std::string_view)>& sink);

// A stored name that is not marked as UTF-8: kept when it is valid UTF-8
// (many archivers omit the flag), otherwise read as code page 866, the DOS
// code page that Russian Windows archivers use for such names.
std::string decode_legacy_zip_name(std::string_view raw);

}  // namespace archive
