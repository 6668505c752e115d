#include "archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

#include "platform/utf8.h"

namespace archive {

namespace {

constexpr std::uint32_t END_OF_DIRECTORY_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_OF_DIRECTORY_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t DIRECTORY_ENTRY_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::size_t END_OF_DIRECTORY_SIZE = 22;
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t FLAG_UTF8_NAME = 0x0800;
constexpr std::uint16_t EXTRA_ZIP64 = 0x0001;
constexpr std::uint16_t EXTRA_UNICODE_PATH = 0x7075;
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATED = 8;
constexpr unsigned HOST_UNIX = 3;
constexpr unsigned HOST_MACOS = 19;
constexpr std::uint32_t UNIX_FILE_TYPE_MASK = 0170000;
constexpr std::uint32_t UNIX_SYMLINK = 0120000;
constexpr std::uint32_t DOS_DIRECTORY_ATTRIBUTE = 0x10;

// Little-endian fields read with bounds checks: a short archive is "truncated".
struct Reader {
    std::string_view data;
    std::size_t pos = 0;

    void need(std::size_t count) const {
        if (pos > data.size() || data.size() - pos < count) {
            throw ZipError(ZipProblem::Truncated, "", "record runs past the end of the archive");
        }
    }
    std::uint64_t little_endian(std::size_t width) {
        need(width);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
        }
        pos += width;
        return value;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(little_endian(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little_endian(4)); }
    std::uint64_t u64() { return little_endian(8); }
    std::string_view bytes(std::size_t count) {
        need(count);
        const auto view = data.substr(pos, count);
        pos += count;
        return view;
    }
};

// Code page 866 for bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> CP866_HIGH = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

bool is_valid_utf8(std::string_view text) { return platform::decode_utf8_lossy(text) == text; }

std::size_t find_end_of_directory(std::string_view archive) {
    if (archive.size() < END_OF_DIRECTORY_SIZE) {
        throw ZipError(ZipProblem::NotAZip, "", "too short for a ZIP archive");
    }
    const std::size_t last = archive.size() - END_OF_DIRECTORY_SIZE;
    const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;  // the comment is at most 65535 bytes
    for (std::size_t at = last + 1; at-- > first;) {
        Reader probe{archive, at};
        if (probe.u32() != END_OF_DIRECTORY_SIGNATURE) continue;
        probe.pos = at + END_OF_DIRECTORY_SIZE - 2;
        // The record's comment must reach exactly to the end of the file; a
        // signature met inside a comment or inside member data does not.
        if (at + END_OF_DIRECTORY_SIZE + probe.u16() == archive.size()) return at;
    }
    throw ZipError(ZipProblem::NotAZip, "", "no end-of-central-directory record");
}

struct DirectoryLocation {
    std::uint64_t entries = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

DirectoryLocation locate_directory(std::string_view archive) {
    const std::size_t end_at = find_end_of_directory(archive);
    Reader end{archive, end_at + 4};
    const std::uint16_t disk = end.u16();
    const std::uint16_t directory_disk = end.u16();
    end.u16();  // entries on this disk
    DirectoryLocation location;
    location.entries = end.u16();
    location.size = end.u32();
    location.offset = end.u32();
    if (disk != 0 || directory_disk != 0) {
        throw ZipError(ZipProblem::Unsupported, "", "split archives are not supported");
    }
    const bool zip64 = location.entries == 0xFFFF || location.size == 0xFFFFFFFF || location.offset == 0xFFFFFFFF;
    if (zip64 && end_at >= 20) {
        Reader locator{archive, end_at - 20};
        if (locator.u32() == ZIP64_LOCATOR_SIGNATURE) {
            locator.u32();  // disk of the ZIP64 record
            Reader record{archive, static_cast<std::size_t>(std::min<std::uint64_t>(locator.u64(), archive.size()))};
            if (record.u32() != ZIP64_END_OF_DIRECTORY_SIGNATURE) {
                throw ZipError(ZipProblem::Damaged, "", "bad ZIP64 end-of-central-directory record");
            }
            record.u64();  // record size
            record.u16();  // version made by
            record.u16();  // version needed
            record.u32();  // disk
            record.u32();  // directory disk
            record.u64();  // entries on this disk
            location.entries = record.u64();
            location.size = record.u64();
            location.offset = record.u64();
        }
    }
    if (location.offset > archive.size() || archive.size() - location.offset < location.size) {
        throw ZipError(ZipProblem::Truncated, "", "central directory runs past the end of the archive");
    }
    return location;
}

// The Info-ZIP Unicode path field holds a UTF-8 name for the stored name whose
// CRC-32 it carries; it is used only while it still belongs to that name.
std::optional<std::string> unicode_path_name(std::string_view extra, std::string_view raw_name) {
    Reader fields{extra};
    while (fields.data.size() - fields.pos >= 4) {
        const std::uint16_t id = fields.u16();
        const std::uint16_t length = fields.u16();
        if (fields.data.size() - fields.pos < length) return std::nullopt;
        Reader field{fields.bytes(length)};
        if (id != EXTRA_UNICODE_PATH || length < 5) continue;
        if (field.bytes(1)[0] != 1) continue;  // version
        const std::uint32_t name_crc = field.u32();
        const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(raw_name.data()), static_cast<uInt>(raw_name.size()));
        const std::string_view utf8 = field.data.substr(field.pos);
        if (name_crc == crc && is_valid_utf8(utf8)) return std::string(utf8);
    }
    return std::nullopt;
}

void apply_zip64_sizes(std::string_view extra, ZipMember& member) {
    Reader fields{extra};
    while (fields.data.size() - fields.pos >= 4) {
        const std::uint16_t id = fields.u16();
        const std::uint16_t length = fields.u16();
        if (fields.data.size() - fields.pos < length) return;
        Reader field{fields.bytes(length)};
        if (id != EXTRA_ZIP64) continue;
        // Only the fields whose 32-bit value overflowed are present, in this order.
        if (member.size == 0xFFFFFFFF) member.size = field.u64();
        if (member.compressed_size == 0xFFFFFFFF) member.compressed_size = field.u64();
        if (member.local_header_offset == 0xFFFFFFFF) member.local_header_offset = field.u64();
        return;
    }
}

ZipMember read_directory_entry(Reader& directory) {
    if (directory.u32() != DIRECTORY_ENTRY_SIGNATURE) {
        throw ZipError(ZipProblem::Damaged, "", "bad central directory entry");
    }
    ZipMember member;
    const std::uint16_t made_by = directory.u16();
    directory.u16();  // version needed
    const std::uint16_t flags = directory.u16();
    member.method = directory.u16();
    directory.u32();  // modification time and date
    member.crc32 = directory.u32();
    member.compressed_size = directory.u32();
    member.size = directory.u32();
    const std::uint16_t name_length = directory.u16();
    const std::uint16_t extra_length = directory.u16();
    const std::uint16_t comment_length = directory.u16();
    directory.u16();  // disk
    directory.u16();  // internal attributes
    const std::uint32_t external_attributes = directory.u32();
    member.local_header_offset = directory.u32();
    const std::string_view raw_name = directory.bytes(name_length);
    const std::string_view extra = directory.bytes(extra_length);
    directory.bytes(comment_length);

    if (flags & FLAG_UTF8_NAME) {
        member.name = platform::decode_utf8_lossy(raw_name);
    } else if (auto unicode = unicode_path_name(extra, raw_name)) {
        member.name = std::move(*unicode);
    } else {
        member.name = decode_legacy_zip_name(raw_name);
    }
    std::replace(member.name.begin(), member.name.end(), '\\', '/');
    apply_zip64_sizes(extra, member);

    const unsigned host = made_by >> 8;
    const std::uint32_t unix_mode = external_attributes >> 16;
    member.is_symlink = (host == HOST_UNIX || host == HOST_MACOS) && (unix_mode & UNIX_FILE_TYPE_MASK) == UNIX_SYMLINK;
    member.is_directory = (!member.name.empty() && member.name.back() == '/') ||
                          ((external_attributes & DOS_DIRECTORY_ATTRIBUTE) && member.size == 0);
    member.is_encrypted = (flags & FLAG_ENCRYPTED) != 0;
    return member;
}

void inflate_raw(std::string_view packed, const ZipMember& member,
                 const std::function<void(std::string_view)>& sink, std::uint64_t& produced, uLong& crc) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        throw ZipError(ZipProblem::Damaged, member.name, "cannot start inflating");
    }
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};
    std::array<unsigned char, 65536> buffer;
    std::size_t offered = 0;
    for (;;) {
        if (stream.avail_in == 0 && offered < packed.size()) {
            const std::size_t piece = std::min<std::size_t>(packed.size() - offered, 1u << 30);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + offered));
            stream.avail_in = static_cast<uInt>(piece);
            offered += piece;
        }
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t got = buffer.size() - stream.avail_out;
        if (got > 0) {
            produced += got;
            if (produced > member.size) {
                throw ZipError(ZipProblem::ChecksumMismatch, member.name, "more bytes than the recorded size");
            }
            crc = ::crc32(crc, buffer.data(), static_cast<uInt>(got));
            sink(std::string_view(reinterpret_cast<const char*>(buffer.data()), got));
        }
        if (status == Z_STREAM_END) return;
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && offered == packed.size()) {
            throw ZipError(ZipProblem::Truncated, member.name, "deflate stream ends early");
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            throw ZipError(ZipProblem::Damaged, member.name, "deflate stream does not decode");
        }
    }
}

}  // namespace

std::string decode_legacy_zip_name(std::string_view raw) {
    if (is_valid_utf8(raw)) return std::string(raw);
    std::string name;
    name.reserve(raw.size() * 2);
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        platform::append_utf8(name, byte < 0x80 ? static_cast<char16_t>(byte) : CP866_HIGH[byte - 0x80]);
    }
    return name;
}

std::string_view zip_member_data(std::string_view archive, const ZipMember& member) {
    Reader local{archive, static_cast<std::size_t>(std::min<std::uint64_t>(member.local_header_offset, archive.size()))};
    local.need(ZIP_LOCAL_HEADER_SIZE);
    if (local.u32() != LOCAL_HEADER_SIGNATURE) {
        throw ZipError(ZipProblem::Damaged, member.name, "bad local header");
    }
    local.pos += ZIP_LOCAL_HEADER_SIZE - 4 - 4;  // up to the two length fields
    const std::uint16_t name_length = local.u16();
    const std::uint16_t extra_length = local.u16();
    local.bytes(name_length);
    local.bytes(extra_length);
    if (member.compressed_size > archive.size() - local.pos) {
        throw ZipError(ZipProblem::Truncated, member.name, "member data runs past the end of the archive");
    }
    return local.bytes(static_cast<std::size_t>(member.compressed_size));
}

std::vector<ZipMember> read_zip_directory(std::string_view archive) {
    const DirectoryLocation location = locate_directory(archive);
    Reader directory{archive.substr(static_cast<std::size_t>(location.offset), static_cast<std::size_t>(location.size))};
    std::vector<ZipMember> members;
    for (std::uint64_t i = 0; i < location.entries; ++i) {
        try {
            members.push_back(read_directory_entry(directory));
        } catch (const ZipError& error) {
            // Inside the directory a short record means the directory itself is inconsistent.
            throw ZipError(error.problem == ZipProblem::Truncated ? ZipProblem::Damaged : error.problem, error.member,
                           error.what());
        }
    }
    return members;
}

void read_zip_member(std::string_view archive, const ZipMember& member,
                     const std::function<void(std::string_view)>& sink) {
    if (member.is_encrypted) throw ZipError(ZipProblem::Unsupported, member.name, "encrypted member");
    if (member.method != METHOD_STORED && member.method != METHOD_DEFLATED) {
        throw ZipError(ZipProblem::Unsupported, member.name, "compression method " + std::to_string(member.method));
    }
    const std::string_view packed = zip_member_data(archive, member);
    std::uint64_t produced = 0;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    if (member.method == METHOD_STORED) {
        for (std::size_t at = 0; at < packed.size(); at += 1u << 20) {
            const auto piece = packed.substr(at, 1u << 20);
            crc = ::crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
            sink(piece);
        }
        produced = packed.size();
    } else {
        inflate_raw(packed, member, sink, produced, crc);
    }
    if (produced != member.size || crc != member.crc32) {
        throw ZipError(ZipProblem::ChecksumMismatch, member.name, "CRC-32 or size does not match");
    }
}

}  // namespace archive
