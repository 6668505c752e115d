#include "tests/support/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace pellaro_test {

namespace {

void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::string directory_extra(const ZipEntry& entry, std::size_t packed_size, std::uint32_t offset) {
    std::string extra;
    if (entry.zip64_fields) {
        put16(extra, 0x0001);
        put16(extra, 24);
        put64(extra, entry.data.size());
        put64(extra, packed_size);
        put64(extra, offset);
    }
    if (!entry.unicode_path.empty()) {
        put16(extra, 0x7075);
        put16(extra, static_cast<std::uint32_t>(5 + entry.unicode_path.size()));
        extra.push_back(1);
        put32(extra, static_cast<std::uint32_t>(
                         crc32(0L, reinterpret_cast<const Bytef*>(entry.name.data()), static_cast<uInt>(entry.name.size()))));
        extra += entry.unicode_path;
    }
    return extra;
}

std::string deflate_raw(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string packed(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return packed;
}

}  // namespace

std::string build_zip(const std::vector<ZipEntry>& entries, bool zip64_end) {
    std::string archive;
    std::string directory;
    for (const auto& entry : entries) {
        const std::string packed = entry.deflate ? deflate_raw(entry.data) : entry.data;
        std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        if (entry.wrong_crc) crc ^= 0x5A5A5A5A;
        const std::uint32_t flags = entry.utf8_flag ? 0x0800 : 0;
        const std::uint32_t method = entry.deflate ? 8 : 0;
        const auto offset = static_cast<std::uint32_t>(archive.size());

        put32(archive, 0x04034b50);
        put16(archive, 20);
        put16(archive, flags);
        put16(archive, method);
        put32(archive, 0);  // time and date
        put32(archive, crc);
        put32(archive, static_cast<std::uint32_t>(packed.size()));
        put32(archive, static_cast<std::uint32_t>(entry.data.size()));
        put16(archive, static_cast<std::uint32_t>(entry.name.size()));
        put16(archive, 0);
        archive += entry.name;
        archive += packed;

        put32(directory, 0x02014b50);
        put16(directory, entry.unix_mode ? (3u << 8) | 20 : 20);
        put16(directory, 20);
        put16(directory, flags);
        put16(directory, method);
        put32(directory, 0);
        const std::string extra = directory_extra(entry, packed.size(), offset);
        put32(directory, crc);
        put32(directory, entry.zip64_fields ? 0xFFFFFFFF : static_cast<std::uint32_t>(packed.size()));
        put32(directory, entry.zip64_fields ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.data.size()));
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put16(directory, static_cast<std::uint32_t>(extra.size()));
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, entry.unix_mode << 16);
        put32(directory, entry.zip64_fields ? 0xFFFFFFFF : offset);
        directory += entry.name;
        directory += extra;
    }
    const auto directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    if (zip64_end) {
        const auto record_offset = archive.size();
        put32(archive, 0x06064b50);
        put64(archive, 44);  // size of the rest of the record
        put16(archive, 45);
        put16(archive, 45);
        put32(archive, 0);
        put32(archive, 0);
        put64(archive, entries.size());
        put64(archive, entries.size());
        put64(archive, directory.size());
        put64(archive, directory_offset);
        put32(archive, 0x07064b50);
        put32(archive, 0);
        put64(archive, record_offset);
        put32(archive, 1);  // total disks
    }
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    put16(archive, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    put32(archive, zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory.size()));
    put32(archive, zip64_end ? 0xFFFFFFFF : directory_offset);
    put16(archive, 0);
    return archive;
}

}  // namespace pellaro_test
