// The shared ZIP reader: the central directory, every member's bytes and the
// legacy name decoding; and the APK archive check built on it, which never
// throws.
#include <cstdlib>

#include "archive/zip_reader.h"
#include "fuzz/fuzz_input.h"
#include "installer/packages/apk_archive.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::string name = archive::decode_legacy_zip_name(bytes.substr(0, 512));
    if (platform::decode_utf8_lossy(name) != name) std::abort();  // a decoded name is always UTF-8
    installer::apk_archive_problem(bytes);
    try {
        for (const auto& member : archive::read_zip_directory(bytes)) {
            try {
                std::uint64_t unpacked = 0;
                archive::read_zip_member(bytes, member,
                                         [&unpacked](std::string_view piece) { unpacked += piece.size(); });
                if (unpacked != member.size) std::abort();  // a member that reads back has its recorded size
            } catch (const archive::ZipError&) {
            }
        }
    } catch (const archive::ZipError&) {
    }
    return 0;
}
