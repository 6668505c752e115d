// The one list of what a probe asks a unit: every read it sends, in the order
// it sends them, with the capability rows judged on each answer. The live
// probe sends these reads, a capture holds their answers, and the rows and the
// readers take the words from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/inspect/capture.h"

namespace installer {

// One read of the probe and the ids of the capability rows judged on its
// answer (none: asked for the capture, such as the build's fingerprint).
struct ProbeRead {
    std::vector<std::string> words;  // as run_adb_command takes them
    std::vector<std::string> rows;
};

// The reads a probe runs first, in the order it sends them.
const std::vector<ProbeRead>& probe_reads();

// The words of those reads, in the same order.
std::vector<std::vector<std::string>> probe_commands();

// The probe's reads the capability row with this id is judged on, in the
// order the probe sends them (besides the package reports the services row
// asks for after them, and the framed session); empty for any other id.
std::vector<std::vector<std::string>> capability_reads(std::string_view id);

// The reads that depend on those answers: the package report of each
// package whose accessibility service or notification listener the unit has
// enabled (where the service readers can be checked), unless asked already.
std::vector<std::vector<std::string>> probe_followup_commands(const UnitCapture& capture);

// The words of the two reads a probe sends as one framed shell session.
std::vector<std::vector<std::string>> probe_session_reads();

// The packages whose installed version the probe reads: the platform's and the suite's.
const std::vector<std::string>& probe_version_packages();

// The words of single reads, as the probe sends them.
std::vector<std::string> property_read(const std::string& name);        // getprop NAME
std::vector<std::string> package_list_read();                           // pm list packages
std::vector<std::string> user_package_list_read();                      // pm list packages -3
std::vector<std::string> package_path_read(const std::string& package);  // pm path P
std::vector<std::string> package_report_read(const std::string& package);  // dumpsys package P
std::vector<std::string> setting_read(const std::string& name_space, const std::string& name);
std::vector<std::string> service_list_read();                           // cmd -l
std::vector<std::string> command_lookup_read(const std::string& name);  // command -v NAME

// The enabled components of one secure settings list, as the capture's read
// of it shows them; empty when it was not read.
std::vector<std::string> enabled_components(const UnitCapture& capture, const std::string& setting);

// The package of a component "P/CLASS".
std::string package_of(const std::string& component);

}  // namespace installer
