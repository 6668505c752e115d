// UTF-8 <-> UTF-16 for the Win32 side: the rest of the program speaks UTF-8
// only, the Windows API speaks UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// Invalid UTF-8 becomes U+FFFD; nothing throws.
std::wstring widen(std::string_view utf8);

// Unpaired surrogates become U+FFFD; nothing throws.
std::string narrow(std::wstring_view utf16);

// The system's text for an error code, as UTF-8, without the trailing line break.
std::string error_text(DWORD error);

// Owns one kernel handle.
struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : value(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : value(other.value) { other.value = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            value = other.value;
            other.value = nullptr;
        }
        return *this;
    }
    ~Handle() { reset(); }
    void reset() noexcept {
        if (value != nullptr) ::CloseHandle(value);
        value = nullptr;
    }
    bool open() const noexcept { return value != nullptr; }
};

}  // namespace platform::win32
