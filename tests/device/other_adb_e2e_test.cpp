// Another program's adb server of another version on the PC, as the kit's
// adb meets it: a stand-in server (version 39) holds the private port of the
// simulated unit's adb server when the program starts. Debian's adb (41)
// asks it for its version, says "adb server version (39) doesn't match this
// client (41); killing...", ends it with host:kill and starts its own server,
// which does not know the unit connected over the network before: the
// program names the clash with what to do, and the probe's adb-server row
// shows both versions.
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "installer/device/adb_server_words.h"
#include "platform/loopback.h"
#include "tests/support/stand_in_adb_server.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::start_unit;

const std::string CLASH_TOLD = "сервер adb версии 39, а у adb комплекта версия 41";
const std::string WHAT_TO_DO = "закройте другую программу с adb";

// The unit's private server handed over to the stand-in: the unit's own
// server ends (adb kill-server waits for it) and the stand-in takes its port.
// The server the kit's adb starts there later is stopped with the unit.
std::unique_ptr<pellaro_test::StandInAdbServer> other_program_server(const pellaro_test::SimUnit& unit) {
    const auto ended = pellaro_test::run_adb(unit, {"kill-server"});
    EXPECT_EQ(ended.exit_status, 0) << ended.err;
    return std::make_unique<pellaro_test::StandInAdbServer>(unit.adb_server_port, 39);
}

std::string all_of(const ProgramRun& run) {
    std::string all;
    for (const auto& line : run.unit.lines) all += line + "\n";
    return all;
}

// The warnings of the run's report (the one JSON report in the kit's logs).
std::string report_warnings(const Kit& kit) {
    std::string warnings;
    int reports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kit.deploy / "logs")) {
        if (entry.path().extension() != ".json") continue;
        ++reports;
        const auto report = nlohmann::json::parse(read_file(entry.path()));
        for (const auto& warning : report.at("warnings")) warnings += warning.get<std::string>() + "\n";
    }
    EXPECT_EQ(reports, 1);
    return warnings;
}

struct ClashCase {
    const char* name;
    std::vector<std::string> options;
};

class OtherAdbRun : public testing::TestWithParam<ClashCase> {};

// The kit's adb replaces the other server with its own, which has no unit:
// the run cannot reach the unit, and says why once, on the console, on
// standard error and in the report, with what to do.
TEST_P(OtherAdbRun, NamesTheClashAndWhatToDo) {
    auto unit = start_unit({{"extends", "android11"}});
    const Kit kit = make_kit(*unit);
    const auto stand_in = other_program_server(*unit);
    const ProgramRun run = run_program(*unit, kit, "", GetParam().options);
    const std::string all = all_of(run);
    EXPECT_EQ(run.exit_code, 1) << all << run.err;
    const int told = unit_run::find_prefix(run.unit.lines, "⚠️ На этом ПК работает adb другой программы: " + CLASH_TOLD);
    ASSERT_NE(told, -1) << all;
    EXPECT_NE(run.unit.lines[static_cast<std::size_t>(told)].find(WHAT_TO_DO), std::string::npos);
    EXPECT_EQ(unit_run::find_prefix(run.unit.lines, "⚠️ На этом ПК работает adb другой программы", told + 1), -1)
        << "told twice:\n" << all;
    EXPECT_NE(run.err.find(CLASH_TOLD), std::string::npos) << run.err;
    EXPECT_NE(report_warnings(kit).find(CLASH_TOLD), std::string::npos);
    // What the kit's adb did: asked the version, then ended the other server.
    EXPECT_TRUE(stand_in->killed(std::chrono::seconds(10)));
    EXPECT_EQ(stand_in->asked(), (std::vector<std::string>{"host:version", "host:kill"}));
}

INSTANTIATE_TEST_SUITE_P(Actions, OtherAdbRun,
                         testing::Values(ClashCase{"Status", {"--status"}}, ClashCase{"Deploy", {"--deploy"}}),
                         [](const testing::TestParamInfo<ClashCase>& info) { return std::string(info.param.name); });

// No server on the port: the program's first adb run that reaches one starts
// it, as adb does on a PC after a restart (the probe asks `adb version`
// first, which reaches none). That is no news to tell.
class NoServerRun : public testing::TestWithParam<ClashCase> {};

TEST_P(NoServerRun, AServerStartedByTheFirstRunIsNoNews) {
    auto unit = start_unit({{"extends", "android11"}});
    const Kit kit = make_kit(*unit);
    const auto ended = pellaro_test::run_adb(*unit, {"kill-server"});
    ASSERT_EQ(ended.exit_status, 0) << ended.err;
    const ProgramRun run = run_program(*unit, kit, "", GetParam().options);
    const std::string all = all_of(run);
    EXPECT_EQ(all.find("adb другой программы"), std::string::npos) << all;
    EXPECT_EQ(run.err.find("adb другой программы"), std::string::npos) << run.err;
    EXPECT_EQ(report_warnings(kit).find("adb другой программы"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Actions, NoServerRun,
                         testing::Values(ClashCase{"Status", {"--status"}}, ClashCase{"Probe", {"--probe"}}),
                         [](const testing::TestParamInfo<ClashCase>& info) { return std::string(info.param.name); });

// The probe's adb-server row names both versions and what to do.
TEST(OtherAdbProbe, TheServerRowShowsBothVersions) {
    auto unit = start_unit({{"extends", "android11"}});
    const Kit kit = make_kit(*unit);
    const auto stand_in = other_program_server(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--probe"});
    const std::string all = all_of(run);
    const int row = unit_run::find_prefix(run.unit.lines, "⚠️ Сервер adb — Android Debug Bridge version 1.0.41; на этом ПК "
                                                          "работал сервер adb версии 39 другой программы, а у adb "
                                                          "комплекта версия 41; adb комплекта заменил его своим (версии 41)");
    ASSERT_NE(row, -1) << all;
    EXPECT_NE(all.find(WHAT_TO_DO, all.find("⚠️ Сервер adb")), std::string::npos) << all;
    EXPECT_TRUE(stand_in->killed(std::chrono::seconds(10)));
}

// The same row with the kit's own server: one version, no warning.
TEST(OtherAdbProbe, TheKitsOwnServerShowsItsVersion) {
    auto unit = start_unit({{"extends", "android11"}});
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "", {"--probe"});
    EXPECT_NE(unit_run::find_prefix(run.unit.lines, "✅ Сервер adb — Android Debug Bridge version 1.0.41; сервер запущен, "
                                                    "версии 41 (у adb комплекта 41)"),
              -1)
        << all_of(run);
}

// Mid-run, the other program takes the port: the unit's server ends and the
// stand-in listens there (or, when the program's next adb run comes first,
// that run starts a server of its own). Either way the unit the kit's adb no
// longer knows is lost with the server named as the cause.
TEST(OtherAdbMidRun, TheUnitLostAfterItIsLostWithThatCause) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    WatchingProgram program(kit, {"--deploy"});
    ASSERT_TRUE(program.wait_for("[3/7]")) << program.output();
    const auto ended = pellaro_test::run_adb(*unit, {"kill-server"});
    EXPECT_EQ(ended.exit_status, 0) << ended.err;
    std::unique_ptr<pellaro_test::StandInAdbServer> stand_in;
    try {
        stand_in = std::make_unique<pellaro_test::StandInAdbServer>(unit->adb_server_port, 39);
    } catch (const std::runtime_error&) {
        // The program's adb started its own server first.
    }
    ASSERT_TRUE(program.wait_for("Работа остановлена")) << program.output();
    const std::string output = program.output();
    const auto lost = output.find("❌ Устройство " + unit->serial + " отключилось");
    ASSERT_NE(lost, std::string::npos) << output;
    const std::string line = output.substr(lost, output.find('\n', lost) - lost);
    EXPECT_NE(line.find("adb другой программы"), std::string::npos) << line;
    EXPECT_NE(line.find(WHAT_TO_DO), std::string::npos) << line;
    if (stand_in && stand_in->killed(std::chrono::seconds(10))) {
        EXPECT_NE(line.find("сервер версии 39, у adb комплекта версия 41"), std::string::npos) << line;
    }
}

// The server's version asked on its port, as the probe asks it.
TEST(ServerVersionOnItsPort, TheStandInAnswersItsVersion) {
    pellaro_test::StandInAdbServer server(0, 39);
    const auto reply = platform::ask_loopback(server.port(), installer::SERVER_VERSION_REQUEST, std::chrono::seconds(10));
    ASSERT_TRUE(reply);
    EXPECT_EQ(installer::read_server_version_reply(*reply), 39) << *reply;
    // Another service is refused, and the refusal is no version.
    const auto refused = platform::ask_loopback(server.port(), "0009host:list", std::chrono::seconds(10));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with("FAIL")) << *refused;
    EXPECT_FALSE(installer::read_server_version_reply(*refused));
    EXPECT_EQ(server.asked(), (std::vector<std::string>{"host:version", "host:list"}));
}

TEST(ServerVersionOnItsPort, NoServerNoAnswer) {
    std::uint16_t port = 0;
    {
        const pellaro_test::StandInAdbServer gone(0, 39);
        port = gone.port();
    }
    EXPECT_FALSE(platform::ask_loopback(port, installer::SERVER_VERSION_REQUEST, std::chrono::seconds(10)));
}

}  // namespace
