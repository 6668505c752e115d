// Kinds of failure named in the program's own words.
#include "launcher/failure_diagnosis.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "launcher/launcher_common.h"
#include "platform/process.h"

namespace launcher {

namespace {

std::string failure_kind(const std::exception& failure) {
    if (dynamic_cast<const LauncherError*>(&failure)) return "ошибка установщика";
    if (dynamic_cast<const platform::ProcessError*>(&failure)) return "ошибка запуска программы";
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) return "ошибка файловой системы";
    if (dynamic_cast<const std::system_error*>(&failure)) return "системная ошибка";
    if (dynamic_cast<const std::bad_alloc*>(&failure)) return "нехватка памяти";
    return "внутренняя ошибка";
}

// A message that spans lines is joined with blanks so the diagnosis stays one line.
std::string one_line(std::string_view text) {
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        line += c == '\n' ? ' ' : c;
    }
    return line;
}

}  // namespace

std::string diagnostic_line(const std::exception& failure, std::string_view step) {
    std::string line = "Диагностика: " + failure_kind(failure) + ", этап: " + one_line(step);
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&failure)) {
        try {
            nested->rethrow_nested();
        } catch (const std::exception& cause) {
            line += "; причина: " + failure_kind(cause) + ": " + one_line(cause.what());
        } catch (...) {
        }
    }
    return line + "\n";
}

}  // namespace launcher
