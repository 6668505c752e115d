#include "platform/win32/wide_text.h"

#include <climits>

namespace platform::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Text longer than an int can hold is converted piecewise at character boundaries.
    std::wstring wide;
    while (!utf8.empty()) {
        std::size_t take = std::min<std::size_t>(utf8.size(), INT_MAX / 2);
        while (take < utf8.size() && take > 0 && (static_cast<unsigned char>(utf8[take]) & 0xC0) == 0x80) --take;
        const int in_size = static_cast<int>(take);
        const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in_size, nullptr, 0);
        const std::size_t at = wide.size();
        wide.resize(at + static_cast<std::size_t>(needed));
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in_size, wide.data() + at, needed);
        utf8.remove_prefix(take);
    }
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    std::string utf8;
    while (!utf16.empty()) {
        std::size_t take = std::min<std::size_t>(utf16.size(), INT_MAX / 4);
        // Never split a surrogate pair.
        if (take < utf16.size() && take > 0 && utf16[take - 1] >= 0xD800 && utf16[take - 1] <= 0xDBFF) --take;
        const int in_size = static_cast<int>(take);
        const int needed = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in_size, nullptr, 0, nullptr, nullptr);
        const std::size_t at = utf8.size();
        utf8.resize(at + static_cast<std::size_t>(needed));
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in_size, utf8.data() + at, needed, nullptr, nullptr);
        utf16.remove_prefix(take);
    }
    return utf8;
}

std::string error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, length));
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) text = "error " + std::to_string(error);
    return text;
}

}  // namespace platform::win32
