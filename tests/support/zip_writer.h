// A small ZIP writer for the tests of ZIP readers (deflate through zlib): the
// driver archive, the archive reader itself, the APK check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellaro_test {

struct ZipEntry {
    std::string name;              // stored name bytes, as they are
    std::string data;
    bool deflate = true;
    bool utf8_flag = true;         // general purpose flag bit 11
    std::uint32_t unix_mode = 0;   // non-zero: made on Unix with this st_mode
    bool wrong_crc = false;        // store a CRC-32 that does not match
    std::string unicode_path{};    // non-empty: an Info-ZIP Unicode path field with this name
    bool zip64_fields = false;     // sizes and offset in the ZIP64 extra field of the directory
};

// With zip64_end the directory is found through the ZIP64 end records.
std::string build_zip(const std::vector<ZipEntry>& entries, bool zip64_end = false);

}  // namespace pellaro_test
