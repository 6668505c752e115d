// Station mode on a bench: simulated units are plugged into one adb server
// (adb connect) and unplugged (adb disconnect) while the program watches;
// each is worked on once while it stays attached, again after it comes back,
// and the day's record holds one row per finished run.
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "installer/text.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using namespace workflows_test;
using namespace std::chrono_literals;

TEST(StationBench, UnitsPluggedOneAfterAnotherRunOnceEachAttachmentAndTheDayIsRecorded) {
    // A, B, C plain; D drops off the bus after a few commands (unplugged
    // mid-run); E has not accepted the PC's key yet. The station's adb server
    // is the last unit's, which is never plugged itself.
    std::vector<std::unique_ptr<pellaro_test::SimUnit>> units;
    for (int i = 0; i < 3; ++i) units.push_back(unit_run::start_unit({{"extends", "stock"}}));
    units.push_back(unit_run::start_unit({{"extends", "stock"}, {"traits", {{"drop_after_commands", 3}}}}));
    pellaro_test::SimOptions waiting_for_key;
    waiting_for_key.profile_json = R"({"extends": "stock", "traits": {"require_authorization": true}})";
    waiting_for_key.wait_for_device = false;
    units.push_back(std::make_unique<pellaro_test::SimUnit>(waiting_for_key));
    auto station = unit_run::start_unit({{"extends", "stock"}});
    pellaro_test::run_adb(*station, {"disconnect", station->serial});
    const auto plug = [&](const pellaro_test::SimUnit& unit) { pellaro_test::run_adb(*station, {"connect", unit.serial}); };
    const auto unplug = [&](const pellaro_test::SimUnit& unit) {
        pellaro_test::run_adb(*station, {"disconnect", unit.serial});
    };
    const auto& [a, b, c, d, e] = std::tie(*units[0], *units[1], *units[2], *units[3], *units[4]);

    const Kit kit = make_kit(*station, false);
    WatchingProgram watch(kit, {"--status", "--watch"});
    ASSERT_TRUE(watch.wait_for("Режим станции")) << watch.output();

    plug(a);
    ASSERT_TRUE(watch.wait_for("■ ⚠️ " + a.serial)) << watch.output();
    plug(b);
    ASSERT_TRUE(watch.wait_for("■ ⚠️ " + b.serial)) << watch.output();
    unplug(b);
    ASSERT_TRUE(watch.wait_for("⏏ " + b.serial)) << watch.output();
    plug(b);
    ASSERT_TRUE(watch.wait_for("■ ⚠️ " + b.serial, 2)) << watch.output();
    plug(c);
    ASSERT_TRUE(watch.wait_for("■ ⚠️ " + c.serial)) << watch.output();

    plug(d);
    ASSERT_TRUE(watch.wait_for("■ ❌ " + d.serial + ": отключилось")) << watch.output();
    // D comes back whole: unplugged, its unit started again without the drop.
    unplug(d);
    {
        std::ifstream in(d.state_dir / "profile.json");
        auto profile = nlohmann::json::parse(in);
        profile["traits"]["drop_after_commands"] = nullptr;
        std::ofstream(d.state_dir / "profile.json") << profile.dump();
    }
    pellaro_test::restart_sim_server(*units[3]);
    plug(d);
    ASSERT_TRUE(watch.wait_for("■ ⚠️ " + d.serial)) << watch.output();

    plug(e);
    ASSERT_TRUE(watch.wait_for(e.serial + " — unauthorized")) << watch.output();
    std::ofstream(e.state_dir / "authorized").put('\n');
    ASSERT_TRUE(watch.wait_for("■ ⚠️ " + e.serial)) << watch.output();

    EXPECT_EQ(watch.interrupt(), 130);
    const std::string shown = watch.output();
    EXPECT_EQ(watch.count("▶ " + c.serial), 1) << shown;  // left attached: run once
    EXPECT_EQ(watch.count(e.serial + " — unauthorized"), 1) << shown;  // advised once
    // Each unit counted once, by its last run: D's drop is superseded by its run after it.
    EXPECT_TRUE(installer::text::contains(shown, "📊 готово 0, ошибок 0, в работе 0, нужно вмешательство 5")) << shown;
    EXPECT_TRUE(installer::text::contains(shown, "📊 Итог по устройствам: готово к работе 0 из 5")) << shown;

    std::vector<fs::path> days;
    for (const auto& entry : fs::directory_iterator(kit.deploy / "logs")) {
        if (entry.path().filename().string().starts_with("station-")) days.push_back(entry.path());
    }
    ASSERT_EQ(days.size(), 1u);
    const auto rows = csv_rows(days[0]);
    ASSERT_EQ(rows.size(), 6u) << shown;
    EXPECT_EQ(rows[0][0], "\xEF\xBB\xBF\"время\"");  // the byte order mark, then the header
    const std::vector<std::pair<std::string, std::string>> expected = {
        {a.serial, "нужно вмешательство"}, {b.serial, "нужно вмешательство"}, {c.serial, "нужно вмешательство"},
        {d.serial, "нужно вмешательство"}, {e.serial, "нужно вмешательство"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i + 1].size(), 12u);
        EXPECT_EQ(rows[i + 1][1], expected[i].first);
        EXPECT_EQ(rows[i + 1][5], "status");
        EXPECT_EQ(rows[i + 1][8], expected[i].second);
        EXPECT_FALSE(rows[i + 1][9].empty());  // the reason
        EXPECT_EQ(rows[i + 1][11].find('/'), std::string::npos) << rows[i + 1][11];
        EXPECT_TRUE(fs::exists(kit.deploy / "logs" / rows[i + 1][11])) << rows[i + 1][11];
    }
}

}  // namespace
