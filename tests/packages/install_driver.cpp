// Runs one install, removal or yes/no question as the installer does, with the
// answers coming from this program's standard input, so that end-to-end tests
// can script the technician.
//
//   install_driver install APK [--force] [--hint PACKAGE]
//   install_driver uninstall PACKAGE
//   install_driver ask MESSAGE
//
// Exit status: 0 when the operation returned true, 1 when false, 130 when an
// interrupt or the end of input escaped it (it never should).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/packages/install.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: install_driver install|uninstall|ask VALUE [--force] [--hint PACKAGE]\n");
        return 2;
    }
    platform::install_interrupt_handler();
    installer::UnitSession session;
    session.adb = "/usr/bin/adb";
    session.aapt = "/usr/bin/aapt";

    bool force = false;
    std::optional<std::string> hint;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--force") force = true;
        if (args[i] == "--hint" && i + 1 < args.size()) hint = args[++i];
    }
    try {
        bool done = false;
        if (args[0] == "install") {
            installer::ActionRecord record;
            done = installer::install_apk_via_shell(session, record, platform::path_from_utf8(args[1]), force, hint);
        } else if (args[0] == "uninstall") {
            done = installer::uninstall_pkg_via_shell(session, args[1]);
        } else if (args[0] == "ask") {
            done = installer::prompt_yes_no(args[1]);
            installer::print_line(done ? "answer: yes" : "answer: no");
        } else {
            return 2;
        }
        return done ? 0 : 1;
    } catch (const platform::Interrupted&) {
        return 130;
    } catch (const platform::EndOfInput&) {
        return 130;
    }
}
