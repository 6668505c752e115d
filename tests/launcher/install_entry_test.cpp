// Options, exit codes and the self-check report of the built program.
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "installer/common.h"
#include "platform/paths.h"
#include "tests/launcher/launcher_fixture.h"

namespace launcher_test {
namespace {

using OptionsTest = LauncherTest;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The option parser's own English words and class names never reach the technician.
void expect_no_parser_english(const std::string& text) {
    for (const char* english : {"Usage", "OPTIONS", "Options", "Excludes", "Needs", "REQUIRED", "Print this help",
                                "Error", "not expected", "requires", "excludes", "TEXT"}) {
        EXPECT_FALSE(contains(text, english)) << english << " in:\n" << text;
    }
}

// A usage error: one line saying what is wrong, one line of advice, status 2,
// nothing on standard output.
void expect_usage_error(const platform::ProcessOutcome& outcome, const std::string& shown_args) {
    EXPECT_EQ(outcome.exit_status, 2) << shown_args;
    EXPECT_TRUE(outcome.err.starts_with("Ошибка параметров: ")) << outcome.err;
    EXPECT_TRUE(contains(outcome.err, "\nСправка: ") && contains(outcome.err, " --help\n")) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 2) << outcome.err;
    expect_no_parser_english(outcome.err);
    EXPECT_EQ(outcome.out, "") << shown_args;
}

TEST_F(OptionsTest, HelpShowsTheDescriptionAndOptionsAndEndsWithZero) {
    const auto outcome = run_program({"--help"});
    EXPECT_EQ(outcome.exit_status, 0);
    for (const char* text : {"Установка Pellaro", "--no-pause", "Не ждать Enter при ошибке", "--self-check",
                             "Проверить комплект без подключения к авто", "--extract-driver",
                             "Распаковать usb_driver.zip рядом с EXE", "--deploy", "--sideload", "--provision",
                             "--status", "--probe", "--capture ФАЙЛ", "--watch", "--json", "-s,--serial SERIAL", "--yes", "--reinstall", "--all-units",
                             "--version", "-h,--help", "Показать эту справку и выйти", "Запуск:", "Параметры:",
                             "Коды выхода: 0 — готово, 1 — ошибка, 2 — неверные параметры, 130 — прервано."}) {
        EXPECT_TRUE(contains(outcome.out, text)) << text;
    }
    expect_no_parser_english(outcome.out);
}

TEST_F(OptionsTest, UnknownOptionOrStrayArgumentIsAUsageErrorWithStatusTwo) {
    const std::vector<std::vector<std::string>> lines = {
        {"--no-pause", "--bogus"}, {"stray", "--no-pause"}, {"--no-pause", "--self-check", "extra"}};
    for (const auto& args : lines) {
        const auto outcome = run_program(args);
        expect_usage_error(outcome, args[0] + " " + args[1]);
        const std::string& odd = args[0] == "--no-pause" ? args.back() : args[0];
        EXPECT_TRUE(contains(outcome.err, odd)) << outcome.err;
    }
}

// Runs without the menu take one action; --json and --reinstall belong to
// one; --serial (-s) needs its value.
TEST_F(OptionsTest, ConflictingOrIncompleteRunOptionsAreAUsageErrorWithStatusTwo) {
    const std::vector<std::vector<std::string>> lines = {
        {"--deploy", "--status"}, {"--sideload", "--provision"}, {"--provision", "--status"},
        {"--json"},               {"--reinstall"},               {"--status", "--reinstall"},
        {"--deploy", "--serial"}, {"--deploy", "-s"},            {"--deploy=1"},
        {"--status", "--yes=no"},
        // Several units take a run without the menu; --all-units names no serial.
        {"--serial", "A", "--serial", "B"}, {"-s", "A", "-s", "B"}, {"--all-units"},
        {"--deploy", "--all-units", "--serial", "A"}, {"--deploy", "--serial", "A", "B"},
        // The probe is an action of its own; --capture belongs to it and takes a file.
        {"--probe", "--deploy"}, {"--status", "--probe"}, {"--capture", "answers.json"},
        {"--probe", "--capture"}, {"--probe", "--capture", "--no-pause"}, {"--status", "-s", "--all-units"},
        // Station mode takes an action and watches every unit.
        {"--watch"}, {"--watch", "--probe"}, {"--deploy", "--watch", "--all-units"},
        {"--deploy", "--watch", "--serial", "A"}, {"--status", "--watch", "--json"},
        // An undo works on one unit; a kit check takes no action beside it.
        {"--undo", "report.json", "-s", "A", "-s", "B"}, {"--undo", "report.json", "--all-units"},
        {"--self-check", "--deploy"}};
    for (const auto& args : lines) {
        expect_usage_error(run_program(args), args[0] + " " + args.back());
    }
}

// Each usage error names what is wrong: a value left out says which value, an
// unknown option is named with the known one it most likely meant (and what
// follows it is not taken for a word of its own), a stray word is called so.
TEST_F(OptionsTest, EachUsageErrorSaysWhatIsWrongInItsOwnWords) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;  // the first line after "Ошибка параметров: "
    };
    const Case cases[] = {
        {{"--undo"}, "после --undo нужен путь к отчёту"},
        {{"--undo", "--plan"}, "после --undo нужен путь к отчёту, а «--plan» — это параметр"},
        {{"--deploy", "--serial"}, "после --serial нужен серийный номер ГУ"},
        {{"--probe", "--capture"}, "после --capture нужен путь к файлу"},
        {{"--serail", "A"}, "неизвестный параметр --serail — может быть, --serial?"},
        {{"--deploy", "--serail", "X"}, "неизвестный параметр --serail — может быть, --serial?"},
        {{"--deploy", "--serail=X"}, "неизвестный параметр --serail — может быть, --serial?"},
        {{"--stauts"}, "неизвестный параметр --stauts — может быть, --status?"},
        {{"--jsno", "--status"}, "неизвестный параметр --jsno — может быть, --json?"},
        {{"-serial", "A", "--status"}, "неизвестный параметр -serial — может быть, --serial?"},
        {{"--deploy", "--all-unit"}, "неизвестный параметр --all-unit — может быть, --all-units?"},
        {{"--no-pause", "--bogus"}, "неизвестный параметр --bogus"},
        {{"--deploy", "X"}, "лишний аргумент: X"},
        {{"--self-check", "extra", "more"}, "лишние аргументы: extra more"},
        {{"--self-check=false"}, "параметр --self-check не принимает значение"},
    };
    for (const auto& c : cases) {
        const auto outcome = run_program(c.args);
        expect_usage_error(outcome, c.args.front() + " " + c.args.back());
        EXPECT_TRUE(outcome.err.starts_with("Ошибка параметров: " + c.problem + "\n")) << outcome.err;
    }
}

// A flag with a value is refused whatever the value says; nothing else runs.
TEST_F(OptionsTest, FlagWithAValueIsAUsageErrorWithStatusTwo) {
    const std::vector<std::vector<std::string>> lines = {
        {"--self-check=false"}, {"--no-pause=1"}, {"--extract-driver=true"}, {"--no-pause", "--self-check="}};
    for (const auto& args : lines) {
        const auto outcome = run_program(args);
        expect_usage_error(outcome, args.back());
        EXPECT_TRUE(contains(outcome.err, "не принимает значение")) << outcome.err;
    }
}

TEST_F(OptionsTest, VersionNamesTheProgramAndItsToolsAndEndsWithZero) {
    install_probe_host_tools();
    const auto outcome = run_program({"--version"});
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("Pellaro deploy " PELLARO_VERSION "\n")) << outcome.out;
    EXPECT_TRUE(contains(outcome.out, "\nadb: ")) << outcome.out;
    EXPECT_TRUE(contains(outcome.out, "\naapt: ")) << outcome.out;
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 3) << outcome.out;
}

TEST_F(OptionsTest, SelfCheckPrintsOneJsonLineWithPathsUnescaped) {
    install_probe_host_tools();
    const auto outcome = run_program({"--self-check"});
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const std::string line = outcome.out.substr(0, outcome.out.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(line.find('\n'), std::string::npos);

    const auto report = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (const auto& item : report.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"runtime", "bits", "deploy_dir", "apk_root", "other_apks", "adb",
                                              "adb_version", "aapt_version", "apk_candidates"}));
    const std::string deploy = platform::path_to_utf8(fs::canonical(deploy_dir()));
    EXPECT_EQ(report["deploy_dir"], deploy);
    EXPECT_EQ(report["apk_root"], platform::path_to_utf8(fs::canonical(deploy_dir()).parent_path()));
    EXPECT_EQ(report["other_apks"], platform::path_to_utf8(fs::canonical(deploy_dir()) / "other_apks"));
    EXPECT_EQ(report["adb"], platform::path_to_utf8(tool_dir() / platform::tool_file_name("adb")));
    EXPECT_EQ(report["adb_version"], "Probe tool version 1.0 – тест");
    EXPECT_EQ(report["aapt_version"], "Probe tool version 1.0 – тест");
    EXPECT_EQ(report["bits"], sizeof(void*) * 8);
    EXPECT_EQ(report["apk_candidates"][0],
              platform::path_to_utf8(installer::apk_candidate_path(installer::CORVANE_APK_MAIN_CANDIDATES[0])));
    EXPECT_EQ(report["apk_candidates"].size(), 2u);
    const std::string runtime = report["runtime"];
    EXPECT_TRUE(!runtime.empty() && runtime.find_first_not_of("0123456789.") == std::string::npos) << runtime;

    // The writer's own layout: ", " and ": " between members, Cyrillic as is.
    EXPECT_TRUE(contains(line, "{\"runtime\": \"")) << line;
    EXPECT_TRUE(contains(line, ", \"bits\": ")) << line;
    EXPECT_TRUE(contains(line, "\"deploy_dir\": " + nlohmann::json(deploy).dump())) << line;
    EXPECT_TRUE(contains(line, "Установка Пелларо")) << line;
    EXPECT_TRUE(contains(line, "\"apk_candidates\": [\"")) << line;
}

TEST_F(OptionsTest, SelfCheckWithTheBuildsToolsReportsTheirVersions) {
    install_real_host_tools();
    const auto outcome = run_program({"--self-check"});
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const auto report = nlohmann::json::parse(outcome.out);
    EXPECT_TRUE(contains(report["adb_version"], "Android Debug Bridge version")) << outcome.out;
    EXPECT_TRUE(contains(report["aapt_version"], "Android Asset Packaging Tool")) << outcome.out;
}

TEST_F(OptionsTest, FailingToolVersionIsAFailureWithStatusOne) {
    install_probe_host_tools();
    ScopedEnvironment failing("PROBE_VERSION_EXIT", "3");
    const auto outcome = run_program({"--self-check"});
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "\nОшибка: adb version завершился с кодом 3\nДиагностика: ошибка установщика, этап: самопроверка\n");
}

TEST_F(OptionsTest, EndOfInputAtTheMenuEndsWith130) {
    install_probe_host_tools();
    const auto outcome = run_program({}, std::string());
    EXPECT_EQ(outcome.exit_status, 130) << outcome.err;
    EXPECT_TRUE(contains(outcome.out, "Ваш выбор: ")) << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("\nОперация прервана.\n")) << outcome.out;
    EXPECT_FALSE(contains(outcome.out, "Нажмите Enter")) << outcome.out;
}

TEST_F(OptionsTest, QuitAtTheMenuEndsWithZero) {
    install_probe_host_tools();
    const auto outcome = run_program({}, std::string("q\n"));
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
}

}  // namespace
}  // namespace launcher_test
