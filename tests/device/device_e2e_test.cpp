// The device queries through the real adb client against the simulated unit.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "installer/device/adb.h"
#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_run.h"

namespace installer {
namespace {

using pellaro_test::SimOptions;
using pellaro_test::SimUnit;

// Runs the device queries end to end: the queries start the real adb client, which talks to a
// simulated unit created afresh in the test body. Results are checked against two records the
// simulator keeps, its state file and its journal of the commands that arrived, so a query that
// answers correctly by the wrong route can still be noticed. The SimUnit object must exist before
// the first query and stay alive until the last one. SetUp names the adb program beforehand.
class DeviceE2eTest : public testing::Test {
protected:
    void SetUp() override { unit_run::use_adb("/usr/bin/adb"); }
};

// Reads the expected package names from the simulator's own state, independent of adb. A missing
// or malformed state file throws, which fails the test rather than giving an empty set.
std::set<std::string> user_packages_in_state(const SimUnit& unit) {
    std::ifstream file(unit.state_dir / "state.json");
    const auto state = nlohmann::json::parse(file);
    std::set<std::string> names;
    for (const auto& [name, package] : state.at("packages").items()) {
        // A package without a "system" flag counts as a user app.
        if (!package.value("system", false)) names.insert(name);
    }
    return names;
}

TEST_F(DeviceE2eTest, QueriesOnAUnitWithApps) {
    SimUnit unit;
    EXPECT_EQ(get_device_serial(unit_run::unit_session()), unit.serial);
    EXPECT_TRUE(check_device_connected(unit_run::unit_session()));

    const auto packages = get_user_packages(unit_run::unit_session());
    EXPECT_EQ(std::set<std::string>(packages.begin(), packages.end()), user_packages_in_state(unit));
    // Comparing as sets hides repeats, so the sizes are compared as well; a name listed twice
    // would make the vector longer than the set.
    EXPECT_EQ(std::set<std::string>(packages.begin(), packages.end()).size(), packages.size());
    // Two empty sets would also be equal, so this proves that the unit had apps to list.
    ASSERT_FALSE(packages.empty());

    EXPECT_TRUE(is_pkg_installed(unit_run::unit_session(), "com.mapline.navigator"));
    EXPECT_FALSE(is_pkg_installed(unit_run::unit_session(), "com.absent.app"));
    EXPECT_FALSE(is_pkg_installed(unit_run::unit_session(), ""));

    const auto version = get_installed_version_info(unit_run::unit_session(), "com.mapline.navigator");
    EXPECT_EQ(format_version_info(version), "versionCode=412, versionName=4.1.2");
    EXPECT_EQ(get_installed_version_info(unit_run::unit_session(), "com.absent.app"), std::nullopt);
    EXPECT_TRUE(get_requested_permissions(unit_run::unit_session(), "com.mapline.navigator").contains("android.permission.INTERNET"));
    EXPECT_TRUE(get_requested_permissions(unit_run::unit_session(), "com.absent.app").empty());
}

TEST_F(DeviceE2eTest, ShellWordsReachTheUnitUnchanged) {
    SimUnit unit;
    // Holds what a shell would split, expand, run or strip if the words were joined without
    // quoting: a double blank, a semicolon, both quotes, a variable, backquotes, a star, a
    // backslash and non-ASCII letters.
    const std::string value = "a  b;c'd $HOME `id` \"q\" * \\ Навигатор";
    const auto put = run_adb_command(unit_run::unit_session(), {"shell", "settings", "put", "global", "pellaro_probe", value});
    ASSERT_TRUE(put.has_value());
    EXPECT_EQ(put->exit_status, 0) << put->stderr_text;
    const auto get = run_adb_command(unit_run::unit_session(), {"shell", "settings", "get", "global", "pellaro_probe"});
    ASSERT_TRUE(get.has_value());
    // settings get ends its answer with a line break, which is not part of the stored value.
    EXPECT_EQ(get->stdout_text, value + "\n");

    const auto journal = pellaro_test::read_journal(unit);
    // One entry for the put and one for the get. The journal holds the words as the unit received
    // them, without the leading "shell".
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].words, (std::vector<std::string>{"settings", "put", "global", "pellaro_probe", value}));
}

// What the technician types ahead stays in the console for the next prompt.
TEST_F(DeviceE2eTest, ShellCommandLeavesStandardInputAlone) {
    SimUnit unit;
    int typed[2];
    ASSERT_EQ(::pipe(typed), 0);
    const int saved_stdin = ::dup(STDIN_FILENO);
    // The adb child inherits descriptor 0, so from here on it would be able to swallow what waits
    // in the pipe.
    ASSERT_EQ(::dup2(typed[0], STDIN_FILENO), STDIN_FILENO);
    const std::string ahead = "2\n";
    ASSERT_EQ(::write(typed[1], ahead.data(), ahead.size()), static_cast<ssize_t>(ahead.size()));

    const auto result = run_adb_command(unit_run::unit_session(), {"shell", "pm", "path", "com.mapline.navigator"});

    ::fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
    // The write end is still open, so reading a drained pipe would block; the non-blocking flag
    // turns that into -1, which is compared below as an empty string.
    char left[16] = {};
    const ssize_t got = ::read(STDIN_FILENO, left, sizeof left);
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    ::close(typed[0]);
    ::close(typed[1]);

    // The checks wait until standard input is restored, since a fatal one earlier would leave
    // later tests reading from the pipe.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_status, 0);
    EXPECT_EQ(std::string(left, got > 0 ? static_cast<std::size_t>(got) : 0), ahead);
}

TEST_F(DeviceE2eTest, NoUnitAttached) {
    SimUnit unit;
    // Disconnects the client while the simulator keeps running, so adb itself still starts and
    // reports the missing device.
    pellaro_test::run_adb(unit, {"disconnect", unit.serial});
    EXPECT_EQ(get_device_serial(unit_run::unit_session()), std::nullopt);
    EXPECT_FALSE(check_device_connected(unit_run::unit_session()));
    EXPECT_TRUE(get_user_packages(unit_run::unit_session()).empty());
    EXPECT_FALSE(is_pkg_installed(unit_run::unit_session(), "com.mapline.navigator"));
    EXPECT_EQ(get_installed_version_info(unit_run::unit_session(), "com.mapline.navigator"), std::nullopt);
    const auto result = run_adb_command(unit_run::unit_session(), {"shell", "pm", "list", "packages"});
    ASSERT_TRUE(result.has_value()) << "adb ran; the failure is its status";
    EXPECT_NE(result->exit_status, 0);
    EXPECT_NE(result->stderr_text.find("no devices"), std::string::npos) << result->stderr_text;
}

TEST_F(DeviceE2eTest, ProviderOwnerFromTheCommandsAndFromTheDump) {
    // Each round gets a unit and a journal of its own, once with the vendor's provider commands
    // and once without; the owner found must be the same.
    for (const char* vendor_commands : {"true", "false"}) {
        // Android itself has no provider query commands; some vendor builds add them.
        SimUnit unit(SimOptions{std::nullopt, std::string(R"({"extends": "stock", "traits": {
            "appstore_authority_owner": "com.foreign.launcher", "resolve_content_provider": )") +
                                                  vendor_commands + "}}"});
        EXPECT_EQ(resolve_content_provider_owner(unit_run::unit_session(), CORVANE_APPSTORE_AUTHORITY), "com.foreign.launcher") << vendor_commands;
        EXPECT_EQ(resolve_content_provider_owner(unit_run::unit_session(), "com.absent.authority"), std::nullopt) << vendor_commands;

        // The journal covers both lookups of the round. Where the vendor commands exist the absent
        // authority is what leads to the dump, and where they do not the dump is the source for
        // both.
        bool dump_asked = false;
        for (const auto& record : pellaro_test::read_journal(unit)) {
            if (record.words == std::vector<std::string>{"dumpsys", "package", "providers"}) dump_asked = true;
        }
        EXPECT_TRUE(dump_asked) << "the absent authority falls through to the providers dump";
    }
}

}  // namespace
}  // namespace installer
