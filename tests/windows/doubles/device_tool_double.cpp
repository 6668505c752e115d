// Stand-in for the Windows device tools ("adb.exe", "aapt.exe") in tests of the
// Windows build: real platform-tools cannot be had on the build machines. The
// same program is built under both names and answers by its first argument:
//   version                 the tool's version text (by the name it runs as), exit 0
//   words WORDS...          each word as CommandLineToArgvW gives it, one "[word]" a line
//   exit CODE OUT ERR       writes OUT to standard output, ERR to standard error, ends with CODE
//   flood BYTES             BYTES to standard output and to standard error, interleaved
//   shell                   the scripted shell: standard input echoed back to standard output
//   hang                    never ends
//   hang-noting FILE        writes its process id to FILE, then never ends
//   spawn-hang              starts a "hang" child that shares its pipes, prints "child PID", never ends
//   start-server            like adb starting its server: a detached "server" process that
//                           inherits our output pipes; prints "server PID" and ends at once
//   server                  lives for a minute
//   dump badging APK        a fixed badging text (aapt)
//   devices [-l]            adb's device list: one unit that has not accepted this PC's key
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

void put(DWORD which, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!::WriteFile(::GetStdHandle(which), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                         &written, nullptr)) {
            return;
        }
        done += written;
    }
}

std::wstring own_path() {
    wchar_t buffer[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
    return std::wstring(buffer, length);
}

bool running_as_aapt() {
    std::wstring path = own_path();
    for (auto& c : path) c = static_cast<wchar_t>(::towlower(c));
    return path.size() >= 8 && path.compare(path.size() - 8, 8, L"aapt.exe") == 0;
}

// Starts this program again with one mode word.
DWORD start_self(const wchar_t* mode, DWORD flags) {
    std::wstring command_line = L"\"" + own_path() + L"\" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                          &started)) {
        put(STD_ERROR_HANDLE, "cannot start myself\n");
        std::exit(70);
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return started.dwProcessId;
}

// "LABEL PID\n". (Strings here are built by appending: GCC 12 at -O3 warns
// falsely about "literal" + std::string.)
std::string labelled(const char* label, DWORD pid) {
    std::string line(label);
    line += ' ';
    line += std::to_string(pid);
    line += '\n';
    return line;
}

}  // namespace

int wmain(int, wchar_t**) {
    // The words as the Windows command-line parser gives them, and as the C
    // runtime gave them to wmain: both must agree.
    int count = 0;
    wchar_t** parsed = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> words(parsed, parsed + count);
    ::LocalFree(parsed);
    std::vector<std::wstring> runtime_words(__wargv, __wargv + __argc);
    const std::wstring mode = words.size() > 1 ? words[1] : L"";
    auto word = [&](std::size_t i) { return i < words.size() ? narrow(words[i]) : std::string(); };

    if (mode == L"version") {
        if (running_as_aapt()) {
            put(STD_OUTPUT_HANDLE, "Android Asset Packaging Tool, v0.2-pellaro-double\n");
        } else {
            put(STD_OUTPUT_HANDLE, "Android Debug Bridge version 1.0.41\r\nVersion 35.0.2-pellaro-double\r\nInstalled as " +
                                       narrow(own_path()) + "\r\n");
        }
        return 0;
    }
    if (mode == L"devices") {
        put(STD_OUTPUT_HANDLE, "List of devices attached\r\nSTANDIN0001\tunauthorized usb:1-4 transport_id:1\r\n\r\n");
        return 0;
    }
    if (mode == L"words") {
        if (words != runtime_words) {
            put(STD_ERROR_HANDLE, "CommandLineToArgvW and the C runtime disagree\n");
            return 3;
        }
        std::string listing;
        for (std::size_t i = 2; i < words.size(); ++i) {
            listing += '[';
            listing += narrow(words[i]);
            listing += "]\n";
        }
        put(STD_OUTPUT_HANDLE, listing);
        return 0;
    }
    if (mode == L"exit") {
        put(STD_OUTPUT_HANDLE, word(3));
        put(STD_ERROR_HANDLE, word(4));
        return std::atoi(word(2).c_str());
    }
    if (mode == L"flood") {
        const long total = std::atol(word(2).c_str());
        const std::string out_chunk(4096, 'o');
        const std::string err_chunk(4096, 'e');
        for (long written = 0; written < total; written += 4096) {
            const auto size = static_cast<std::size_t>(std::min<long>(4096, total - written));
            put(STD_OUTPUT_HANDLE, out_chunk.substr(0, size));
            put(STD_ERROR_HANDLE, err_chunk.substr(0, size));
        }
        return 0;
    }
    if (mode == L"shell" && words.size() == 2) {
        char buffer[65536];
        DWORD got = 0;
        while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            put(STD_OUTPUT_HANDLE, std::string(buffer, got));
        }
        return 0;
    }
    if (mode == L"hang") {
        ::Sleep(INFINITE);
    }
    if (mode == L"hang-noting" && words.size() > 2) {
        const std::wstring target = words[2] + L".part";
        std::ofstream(target.c_str()) << ::GetCurrentProcessId();
        ::MoveFileExW(target.c_str(), words[2].c_str(), MOVEFILE_REPLACE_EXISTING);
        ::Sleep(INFINITE);
    }
    if (mode == L"spawn-hang") {
        const DWORD child = start_self(L"hang", 0);
        put(STD_OUTPUT_HANDLE, labelled("child", child));
        ::Sleep(INFINITE);
    }
    if (mode == L"start-server") {
        // The worst case: the server inherits the pipes our caller reads.
        const DWORD server = start_self(L"server", DETACHED_PROCESS);
        put(STD_OUTPUT_HANDLE, "* daemon started successfully\n" + labelled("server", server));
        return 0;
    }
    if (mode == L"server") {
        ::Sleep(60000);
        return 0;
    }
    if (mode == L"dump" && word(2) == "badging") {
        put(STD_OUTPUT_HANDLE, "package: name='com.example.double' versionCode='1' versionName='1.0'\n");
        return 0;
    }
    put(STD_ERROR_HANDLE, "unknown mode\n");
    return 64;
}
