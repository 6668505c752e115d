// A unit whose profile names a capture ("replay") answers the commands the
// capture holds as the captured unit did, until this unit changes what such
// a command reads; the copy of the profile in the unit's folder still finds
// the capture.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/server/unit_directory.h"
#include "tests/sim_applets/applet_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Differs on purpose from the "/system/priv-app/Settings/Settings.apk" the simulated unit gives
// itself, so the output alone tells which of the two answered. LISTENERS works the same way with a
// package that is absent from the unit's own answer.
constexpr const char* SETTINGS_PATH = "package:/system/priv-app/SettingsGoogle/SettingsGoogle.apk\n";
constexpr const char* LISTENERS = "com.vendor.bridge/com.vendor.bridge.Listener\n";

// One captured command as the probe writes it.
json entry(const std::vector<std::string>& words, int exit, const std::string& out, const std::string& err = "") {
    // The words of a command run on the unit begin with "shell", while run() gets them without it.
    // The exit status is a number here; a test that needs a command without an answer sets it to
    // null afterwards.
    return {{"words", words},   {"exit", exit}, {"timed_out", false}, {"duration_seconds", 0.012},
            {"stdout", out},    {"stderr", err}};
}

json capture_of(const std::vector<json>& commands) {
    // The version is checked when the capture is read: UnreadableCaptureIsReported gives 2 and
    // gets an error. Tests vary the commands and leave the other fields alone.
    return {{"capture_version", 1},
            {"program_version", "1.0.0"},
            {"taken_at", "2026-12-17T08:00:00+03:00"},
            {"unit", {{"serial", "HU1234"}, {"model", "DHU-11"}, {"release", "11"}, {"sdk", 30}}},
            {"commands", commands}};
}

// Entries for the commands of most tests here.
std::vector<json> field_commands() {
    // "pm path com.android.settings" is held twice with different output, so a lookup that took
    // the last entry would print "/second/entry.apk". The "settings put" entry is a write, there
    // to show that replaying it leaves the unit's own setting as it was.
    return {
        entry({"devices", "-l"}, 0, "List of devices attached\nHU1234 device\n"),
        entry({"shell"}, 0, "captured script output\n"),
        entry({"shell", "pm", "path", "com.android.settings"}, 0, SETTINGS_PATH),
        entry({"shell", "pm", "list", "packages", "-3"}, 0, "package:com.vendor.bridge\n"),
        entry({"shell", "settings", "get", "secure", "enabled_notification_listeners"}, 0, LISTENERS),
        entry({"shell", "appops", "get", "com.mapline.navigator", "CAMERA"}, 0, "CAMERA: ignore\n"),
        entry({"shell", "dumpsys", "package", "com.android.settings"}, 0, "captured settings report\n"),
        entry({"shell", "cmd", "package", "path", "com.vendor.absent"}, 1, "", ""),
        entry({"shell", "appops", "set", "com.mapline.navigator", "LEGACY_STORAGE", "allow"}, 255, "",
              "Error: Unknown operation string: LEGACY_STORAGE\n"),
        entry({"shell", "settings", "put", "global", "wifi_on", "1"}, 0, ""),
        entry({"shell", "getprop", "persist.vendor.flag"}, 0, "captured\n"),
        entry({"shell", "pm", "path", "com.android.settings"}, 0, "package:/second/entry.apk\n"),
    };
}

// Each test first writes a capture and a profile that names it, then runs commands and tells
// replayed answers from the unit's own by the text and by the journal.
class ReplayTest : public pellaro_test::AppletFixture {
protected:
    void SetUp() override {
        AppletFixture::SetUp();
        // The base SetUp has to come first, since the link goes into its bin folder.
        // create_symlink throws if that folder is missing or if the name is already there.
        fs::create_symlink(HEADUNIT_APPLET_PATH, dir / "bin" / "getprop");
    }

    // The unit's profile names `capture`, written to DIR/capture.json.
    void replay(const json& capture, const std::string& profile_extras = "") {
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before a command can read it.
        std::ofstream(dir / "capture.json") << capture.dump(1);
        // The extras are pasted in right after the "replay" value and must therefore begin with a
        // comma, as in: , "traits": {}
        use_profile(R"({"extends": "stock", "replay": "capture.json")" + profile_extras + "}");
    }

    // Reads one JSON object per line, in the order of the calls. If there is no journal yet the
    // list is empty; a line that is not valid JSON throws and fails the test.
    std::vector<json> journal() {
        std::vector<json> lines;
        std::ifstream in(dir / "journal.jsonl");
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }

    // Whether the last journalled call was answered from the capture.
    bool last_replayed() {
        const auto lines = journal();
        // Calls the unit answered itself carry no "replayed" key at all, hence the default of
        // false. This looks at the last line only, so it must be asked right after the run it is
        // about.
        return !lines.empty() && lines.back().value("replayed", false);
    }
};

TEST_F(ReplayTest, AnswersACapturedCommandAsTheCapturedUnitDid) {
    replay(capture_of(field_commands()));
    const auto path = run({"pm", "path", "com.android.settings"});
    EXPECT_EQ(path.exit_status, 0);
    EXPECT_EQ(path.out, SETTINGS_PATH) << "the first entry of these words";
    EXPECT_EQ(path.err, "");
    EXPECT_TRUE(last_replayed());

    // The captured status and streams, whatever they are.
    const auto absent = run({"cmd", "package", "path", "com.vendor.absent"});
    EXPECT_EQ(absent.exit_status, 1);
    EXPECT_EQ(absent.out, "");
    const auto refused = run({"appops", "set", "com.mapline.navigator", "LEGACY_STORAGE", "allow"});
    EXPECT_EQ(refused.exit_status, 255);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Error: Unknown operation string: LEGACY_STORAGE\n");
    // The refused "appops set" just before names the same package, yet this read is still
    // replayed: a replayed failure does not count as a change.
    EXPECT_EQ(run({"appops", "get", "com.mapline.navigator", "CAMERA"}).out, "CAMERA: ignore\n");

    // A captured write changes nothing here.
    const auto put = run({"settings", "put", "global", "wifi_on", "1"});
    EXPECT_EQ(put.exit_status, 0);
    EXPECT_TRUE(last_replayed());
    // The capture holds no read of wifi_on, so the unit answers from its own state. It prints 0
    // although the replayed put said 1, which shows that the put was answered but not carried out.
    EXPECT_EQ(run({"settings", "get", "global", "wifi_on"}).out, "0\n");
    EXPECT_FALSE(last_replayed());
}

// Matching goes word by word over the whole command. An added "--user 0" or a trailing word is
// enough to miss the entry, even where the unit itself would give the same path for both.
TEST_F(ReplayTest, RunsAsAlwaysWhatTheCaptureDoesNotHoldWordForWord) {
    replay(capture_of(field_commands()));
    // Other words, or the same words as one: the unit's own answer.
    EXPECT_EQ(run({"pm", "path", "--user", "0", "com.android.settings"}).out,
              "package:/system/priv-app/Settings/Settings.apk\n");
    EXPECT_FALSE(last_replayed());
    EXPECT_EQ(run({"pm", "path", "com.android.settings", "x"}).out, "package:/system/priv-app/Settings/Settings.apk\n");
    EXPECT_FALSE(last_replayed());
    // Replaces the capture without setting the profile again, and the next run already follows the
    // new file. Both entries are near misses: one holds the command as a single joined word, the
    // other lacks the leading "shell".
    std::ofstream(dir / "capture.json") << capture_of({entry({"shell", "pm path com.android.settings"}, 0, SETTINGS_PATH),
                                                      entry({"pm", "path", "com.android.settings"}, 0, SETTINGS_PATH)})
                                               .dump();
    EXPECT_EQ(run({"pm", "path", "com.android.settings"}).out, "package:/system/priv-app/Settings/Settings.apk\n");
    EXPECT_FALSE(last_replayed());
}

// Two kinds of entry must not be replayed: one that was fed standard input, since its words alone
// do not explain its output, and one that timed out.
TEST_F(ReplayTest, EntryFedStandardInputOrWithoutAnAnswerIsNotReplayed) {
    json fed = entry({"shell", "pm", "path", "com.android.settings"}, 0, SETTINGS_PATH);
    fed["stdin"] = "pm path com.android.settings\n";
    // The output breaks off in the middle of a package name, as it does when a command is given
    // up. Replaying it would pass a half-read list off as a whole one.
    json gave_up = entry({"shell", "pm", "list", "packages", "-3"}, 0, "package:com.vendor.bri");
    gave_up["timed_out"] = true;
    gave_up["exit"] = nullptr;
    // The first entry of the words decides, even when a later one could answer.
    replay(capture_of({fed, gave_up, entry({"shell", "pm", "path", "com.android.settings"}, 0, "package:/later.apk\n")}));
    const auto path = run({"pm", "path", "com.android.settings"});
    // Neither SETTINGS_PATH nor "/later.apk" may appear. The fed entry comes first and settles the
    // matter, so the search does not go on to the usable third one.
    EXPECT_EQ(path.out, "package:/system/priv-app/Settings/Settings.apk\n");
    EXPECT_FALSE(last_replayed());
    const auto list = run({"pm", "list", "packages", "-3"});
    EXPECT_NE(list.out.find("package:com.mapline.navigator\n"), std::string::npos) << list.out;
    EXPECT_FALSE(last_replayed());
}

// One unit goes through a growing series of changes, and after each the test checks which reads
// are still replayed. The order matters because changes add up until reboot_fresh(): the uninstall
// comes last as it outdates the readers of every package.
TEST_F(ReplayTest, NotReplayedOnceTheUnitChangedWhatTheCommandReads) {
    replay(capture_of(field_commands()));
    const std::vector<std::string> listeners = {"settings", "get", "secure", "enabled_notification_listeners"};
    const std::vector<std::string> camera = {"appops", "get", "com.mapline.navigator", "CAMERA"};
    const std::vector<std::string> settings_path = {"pm", "path", "com.android.settings"};
    const std::vector<std::string> user_packages = {"pm", "list", "packages", "-3"};
    EXPECT_EQ(run(listeners).out, LISTENERS);

    // A write that fails changes nothing.
    EXPECT_EQ(run({"pm", "grant", "com.mapline.navigator", "android.permission.INTERNET"}).exit_status, 255);
    // A grant writes the subject this read depends on, "package:com.mapline.navigator". The grant
    // ended with 255, so nothing was recorded and the capture still holds.
    EXPECT_EQ(run(camera).out, "CAMERA: ignore\n");
    EXPECT_TRUE(last_replayed());

    // A setting: only its readers go stale.
    ASSERT_EQ(run({"cmd", "notification", "allow_listener", "com.radiowave.fm/.Listener"}).exit_status, 0);
    // The answer now comes from the unit's own state: its navigator listener plus the one just
    // allowed. The captured com.vendor.bridge listener is gone, because captured text is not
    // merged into the state.
    EXPECT_EQ(run(listeners).out,
              "com.mapline.navigator/com.mapline.navigator.notify.TripNotificationListener:"
              "com.radiowave.fm/com.radiowave.fm.Listener\n");
    EXPECT_FALSE(last_replayed());
    EXPECT_EQ(run(camera).out, "CAMERA: ignore\n");
    EXPECT_TRUE(last_replayed());

    // One package: its readers, and the list of packages, go stale; another package's do not.
    ASSERT_EQ(run({"appops", "set", "com.mapline.navigator", "CAMERA", "allow"}).exit_status, 0);
    EXPECT_EQ(run(camera).out, "CAMERA: allow\n");
    EXPECT_FALSE(last_replayed());
    // This reads "package:com.android.settings", which the change to com.mapline.navigator does
    // not touch. The list of packages below reads "packages" and goes stale with a change to a
    // single package.
    EXPECT_EQ(run(settings_path).out, SETTINGS_PATH);
    EXPECT_TRUE(last_replayed());
    EXPECT_NE(run(user_packages).out, "package:com.vendor.bridge\n");
    EXPECT_FALSE(last_replayed());

    // A property.
    EXPECT_EQ(run({"getprop", "persist.vendor.flag"}).out, "captured\n");
    ASSERT_EQ(run({"setprop", "persist.vendor.flag", "0"}).exit_status, 0);
    EXPECT_EQ(run({"getprop", "persist.vendor.flag"}).out, "0\n");
    EXPECT_FALSE(last_replayed());

    // A removal: every package's readers.
    EXPECT_TRUE(fs::exists(dir / "replay-changed.json"));
    // The removed package is not the one read next. An uninstall writes "package:*", so the
    // captured path of com.android.settings is dropped too, although that package is still
    // installed.
    ASSERT_EQ(run({"pm", "uninstall", "com.soundwave.player"}).exit_status, 0);
    EXPECT_EQ(run(settings_path).out, "package:/system/priv-app/Settings/Settings.apk\n");
    EXPECT_FALSE(last_replayed());
    EXPECT_EQ(run({"dumpsys", "package", "com.android.settings"}).out.find("captured"), std::string::npos);

    // A unit booted afresh has changed nothing yet.
    reboot_fresh();
    // The reboot forgets the recorded changes, so the path, the list of packages and the listeners
    // all come from the capture again.
    EXPECT_EQ(run(settings_path).out, SETTINGS_PATH);
    EXPECT_TRUE(last_replayed());
    EXPECT_EQ(run(user_packages).out, "package:com.vendor.bridge\n");
    EXPECT_EQ(run(listeners).out, LISTENERS);
}

TEST_F(ReplayTest, JournalMarksTheReplayedCalls) {
    replay(capture_of(field_commands()));
    run({"pm", "path", "com.android.settings"});
    // This package's path is not in the capture, which puts a call the unit answers itself between
    // two replayed ones.
    run({"pm", "path", "com.mapline.navigator"});
    run({"cmd", "package", "path", "com.vendor.absent"});
    const auto lines = journal();
    // An ASSERT, because the lines are indexed below and a shorter journal would be read past its
    // end.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["argv"], json::array({"pm", "path", "com.android.settings"}));
    EXPECT_EQ(lines[0]["exit"], 0);
    EXPECT_EQ(lines[0]["replayed"], true);
    // The clock differs on every run, so the time is held against a lower bound and not an exact
    // value.
    EXPECT_GT(lines[0]["time"].get<double>(), 1.6e9);
    // The key must be absent, not false, on a call that was not replayed; last_replayed() relies
    // on its default for that.
    EXPECT_FALSE(lines[1].contains("replayed"));
    EXPECT_EQ(lines[1]["exit"], 0);
    EXPECT_EQ(lines[2]["argv"], json::array({"cmd", "package", "path", "com.vendor.absent"}));
    EXPECT_EQ(lines[2]["exit"], 1);
    EXPECT_EQ(lines[2]["replayed"], true);
}

// A profile that names a capture which cannot be used makes the command fail with a message. It
// does not fall back to the unit's own answer, which would hide that nothing is being replayed.
// The three cases are a missing file, another capture version and a value that is not a file name.
TEST_F(ReplayTest, UnreadableCaptureIsReported) {
    use_profile(R"({"extends": "stock", "replay": "missing.json"})");
    const auto missing = run({"pm", "path", "com.android.settings"});
    EXPECT_EQ(missing.exit_status, 1);
    // The message gives the full path, with the relative name resolved against the folder of the
    // profile.
    EXPECT_NE(missing.err.find("cannot read the capture " + (dir / "missing.json").string()), std::string::npos)
        << missing.err;
    std::ofstream(dir / "capture.json") << R"({"capture_version": 2, "commands": []})";
    use_profile(R"({"extends": "stock", "replay": "capture.json"})");
    EXPECT_NE(run({"pm", "path", "com.android.settings"}).err.find("no capture of version 1"), std::string::npos);
    use_profile(R"({"extends": "stock", "replay": 7})");
    EXPECT_NE(run({"pm", "path", "com.android.settings"}).err.find("\"replay\" must name a capture file"),
              std::string::npos);
}

// The server copies the profile into the unit's folder: a capture named
// relative to the profile's folder, or to a base profile's, is still found.
TEST_F(ReplayTest, ProfileCopiedIntoTheUnitKeepsItsCapture) {
    // The profiles lie in a folder below the unit's own, so their relative paths lead nowhere once
    // the text is copied to dir unchanged. "../captures/field.json" is right from elsewhere/units,
    // but from dir it would point outside the unit.
    const fs::path source = dir / "elsewhere";
    fs::create_directories(source / "captures");
    fs::create_directories(source / "units");
    std::ofstream(source / "captures" / "field.json") << capture_of(field_commands()).dump();
    std::ofstream(source / "captures" / "base.json")
        << capture_of({entry({"shell", "pm", "path", "com.android.settings"}, 0, "package:/base.apk\n")}).dump();
    std::ofstream(source / "units" / "direct.json")
        << R"({"extends": "stock", "replay": "../captures/field.json"})";
    // The base names its capture relative to its own folder; the unit extends the base beside it.
    std::ofstream(source / "base.json") << R"({"extends": "stock", "replay": "captures/base.json"})";
    // Names no capture itself and inherits the base's. "captures/base.json" has to be resolved
    // from the folder of base.json; from units, where this file lies, it would not be found.
    std::ofstream(source / "units" / "derived.json") << R"({"extends": "../base", "traits": {}})";

    const auto place = [&](const fs::path& profile) {
        // Drops the state left by the profile placed before, so each one starts on a new unit.
        // Removing a file that is not there is no error, which covers the first call.
        fs::remove(dir / "state.json");
        headunit_sim::prepare_unit_directory(dir, profile, HEADUNIT_APPLET_PATH,
                                             fs::path(HEADUNIT_SIM_PROFILES_DIR) / "stock.json");
    };
    place(source / "units" / "direct.json");
    std::ifstream copied(dir / "profile.json");
    // Compared as text, so the copy must hold the full path with ".." already resolved:
    // units/../captures/field.json becomes captures/field.json.
    EXPECT_EQ(json::parse(copied)["replay"], (source / "captures" / "field.json").string());
    EXPECT_EQ(run({"pm", "path", "com.android.settings"}).out, SETTINGS_PATH);
    EXPECT_TRUE(last_replayed());

    place(source / "units" / "derived.json");
    EXPECT_EQ(run({"pm", "path", "com.android.settings"}).out, "package:/base.apk\n");
    EXPECT_TRUE(last_replayed());

    // A profile without such paths is copied as it is.
    std::ofstream(source / "plain.json") << R"({"extends": "stock"}   )";
    place(source / "plain.json");
    std::ifstream plain(dir / "profile.json");
    // The trailing spaces are the point of this check: parsing the profile and writing it out
    // again would lose them, so equality shows that the bytes were copied as they are.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(plain), {}), R"({"extends": "stock"}   )");
}

}  // namespace
