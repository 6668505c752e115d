// The diagnostic line after a failure: the kind in the program's own words,
// the step, and the cause of a failure raised from another one, on one line.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "launcher/failure_diagnosis.h"
#include "launcher/launcher_common.h"
#include "platform/process.h"

namespace launcher {
namespace {

std::string diagnosis_of(const std::function<void()>& raise, std::string_view step) {
    try {
        raise();
    } catch (const std::exception& failure) {
        return diagnostic_line(failure, step);
    }
    return "nothing raised";
}

TEST(FailureDiagnosis, OneLineInTheProgramsOwnWords) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string line;
    };
    const Case cases[] = {
        {"launcher failure", [] { throw LauncherError("adb version завершился с кодом 3"); },
         "Диагностика: ошибка установщика, этап: самопроверка\n"},
        {"file system", [] { throw std::filesystem::filesystem_error("cannot create directories", std::error_code()); },
         "Диагностика: ошибка файловой системы, этап: самопроверка\n"},
        {"anything else", [] { throw std::out_of_range("vector"); },
         "Диагностика: внутренняя ошибка, этап: самопроверка\n"},
        {"raised from a failed start",
         [] {
             try {
                 throw platform::ProcessError("cannot start\nthe child");
             } catch (const platform::ProcessError&) {
                 std::throw_with_nested(LauncherError("Не удалось запустить adb"));
             }
         },
         "Диагностика: ошибка установщика, этап: самопроверка; причина: ошибка запуска программы: cannot start "
         "the child\n"},
    };
    for (const Case& c : cases) {
        const std::string line = diagnosis_of(c.raise, "самопроверка");
        EXPECT_EQ(line, c.line) << c.name;
        EXPECT_EQ(line.find("std::"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace launcher
