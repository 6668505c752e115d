// The menu of the built program from its deploy folder, with the technician's
// lines on its standard input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using pellaro_test::SimUnit;

const std::string RULE(70, '=');
const std::string MENU = "\n" + RULE + "\n      Pellaro deploy\n" + RULE +
                         "\n0. Проверить подключение к авто (ADB)\n"
                         "1. Установка Pellaro (компоненты + права)\n"
                         "2. Установка других APK из папки other_apks + права\n"
                         "3. Выдать права установленным приложениям\n"
                         "q. Выход\n" +
                         std::string(70, '-') + "\nВаш выбор: ";

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

// Each test keeps the program's tool cache in its own folder.
class MenuTest : public testing::Test {
protected:
    void SetUp() override {
        cache_ = fs::path(testing::TempDir()) /
                 ("pellaro-menu-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(cache_);
        fs::create_directories(cache_);
        if (const char* previous = std::getenv("LOCALAPPDATA")) previous_ = previous;
        ::setenv("LOCALAPPDATA", cache_.c_str(), 1);
    }
    void TearDown() override {
        if (previous_) {
            ::setenv("LOCALAPPDATA", previous_->c_str(), 1);
        } else {
            ::unsetenv("LOCALAPPDATA");
        }
        fs::remove_all(cache_);
    }

    static platform::ProcessOutcome run_menu(const std::string& input) {
        return platform::run_process({INSTALL_PROGRAM, {"--no-pause"}, input, std::chrono::seconds(120)});
    }

    fs::path cache_;
    std::optional<std::string> previous_;
};

TEST_F(MenuTest, QuitWordsInAnyCaseEndWithZero) {
    for (const char* word : {"q", "й", "Й", "exit", "EXIT", "quit", "Quit", "  q  ", "\tЙ \r"}) {
        const auto outcome = run_menu(std::string(word) + "\n0\n");
        EXPECT_EQ(outcome.exit_status, 0) << word << outcome.err;
        EXPECT_EQ(outcome.out, MENU + "Выход.\n") << word;
    }
}

TEST_F(MenuTest, EmptyLineAndUnknownChoiceShowTheMenuAgain) {
    const auto outcome = run_menu("\n5\n1 2\nq\n");
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, MENU + "Неверный выбор.\n" + MENU + "Неверный выбор.\n" + MENU + "Неверный выбор.\n" + MENU +
                               "Выход.\n");
}

TEST_F(MenuTest, EndOfInputEndsWith130) {
    for (const char* input : {"", "\n", "x"}) {
        const auto outcome = run_menu(input);
        EXPECT_EQ(outcome.exit_status, 130) << "input: " << input << outcome.err;
        EXPECT_EQ(count_of(outcome.out, "Выход."), 0u);
    }
}

TEST_F(MenuTest, ConnectionCheckWithAUnit) {
    SimUnit unit;
    const auto outcome = run_menu(" 0 \nq\n");
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    const std::string expected_start = MENU + "\nПроверка подключения к авто (ADB)...\n✅ Устройство подключено: " +
                                       unit.serial + "\nList of devices attached\n" + unit.serial + " ";
    EXPECT_TRUE(outcome.out.starts_with(expected_start)) << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("\n" + MENU + "Выход.\n")) << outcome.out;
    EXPECT_EQ(count_of(outcome.out, unit.serial), 2u) << outcome.out;
}

TEST_F(MenuTest, ConnectionCheckWithoutAUnit) {
    SimUnit unit;
    pellaro_test::run_adb(unit, {"disconnect", unit.serial});
    const auto outcome = run_menu("0\nq\n");
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, MENU +
                               "\nПроверка подключения к авто (ADB)...\n"
                               "❌ Устройство не найдено. Проверьте USB/Wi-Fi debugging и `adb devices`.\n"
                               "List of devices attached\n" +
                               MENU + "Выход.\n");
}

}  // namespace
