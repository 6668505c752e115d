#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>
#include <string>

#include "platform/sha256.h"

namespace platform {

namespace {

// The multi-call CNG form: the one-shot BCryptHash exists only from Windows 10.
struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Algorithm() {
        if (handle != nullptr) ::BCryptCloseAlgorithmProvider(handle, 0);
    }
};

struct Hash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash() {
        if (handle != nullptr) ::BCryptDestroyHash(handle);
    }
};

void check(NTSTATUS status, const char* step) {
    if (!BCRYPT_SUCCESS(status)) {
        throw std::runtime_error(std::string("SHA-256 failed at ") + step + " (status " +
                                 std::to_string(static_cast<unsigned long>(status)) + ")");
    }
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Algorithm algorithm;
    check(::BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    Hash hash;
    check(::BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
    // BCryptHashData takes a ULONG length: feed large inputs in pieces.
    constexpr std::size_t PIECE = 1u << 30;
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), PIECE);
        check(::BCryptHashData(hash.handle, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                               static_cast<ULONG>(take), 0),
              "BCryptHashData");
        bytes.remove_prefix(take);
    }
    unsigned char digest[32];
    check(::BCryptFinishHash(hash.handle, digest, sizeof digest, 0), "BCryptFinishHash");

    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (unsigned char byte : digest) {
        text += HEX[byte >> 4];
        text += HEX[byte & 0x0F];
    }
    return text;
}

}  // namespace platform
