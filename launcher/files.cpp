#include "launcher/files.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace launcher {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& file) {
    const int error = errno != 0 ? errno : EIO;
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& file) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot open file", file);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail("cannot read file", file);
    return bytes;
}

void write_file_bytes(const std::filesystem::path& file, std::string_view bytes) {
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot create file", file);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) fail("cannot write file", file);
}

}  // namespace launcher
