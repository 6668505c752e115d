// Which unit the session talks to: every device adb lists, with its state and
// model, advice for the ones that cannot be used, and the choice of one unit
// (the only usable one, the one named up front, or the technician's answer).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/device/unit_session.h"

namespace installer {

struct AttachedDevice {
    std::string serial;
    std::string state;  // "device", "unauthorized", "offline", "no permissions", ...
    std::string model;  // from "model:X"; empty when adb does not say
    // adb lists the device as "(no serial number)": "-s" cannot name it.
    bool no_serial = false;
};

// Pure reader of `adb devices -l` (and of `adb devices`) output: every listed
// device in order; adb's header, daemon start-up and blank lines are skipped.
std::vector<AttachedDevice> parse_attached_devices(std::string_view devices_output);

// What the technician can do about a device that cannot be used; empty for a
// usable one ("device").
std::string device_state_advice(const AttachedDevice& device);

// "SERIAL — state, модель MODEL" for the lists shown to the technician.
std::string describe_device(const AttachedDevice& device);

// The devices adb lists now; none when `adb devices -l` gave no answer.
std::optional<std::vector<AttachedDevice>> list_attached_devices(UnitSession& session);

// The technician went back from the unit chooser ("q" or an empty line): the
// action stops before its first device command; caught where it started.
struct UnitChoiceDeclined {};

// Chooses the session's unit among the listed devices unless one is chosen:
// the only usable one, or, with several, the technician's answer to a numbered
// question (asked again after an answer out of range; "q" or an empty line
// throws UnitChoiceDeclined). Returns the chosen unit's serial when it is
// listed as usable.
std::optional<std::string> choose_unit(UnitSession& session, const std::vector<AttachedDevice>& devices);

// Whether the device with this serial is listed and usable.
bool unit_is_ready(const std::vector<AttachedDevice>& devices, const std::string& serial);

// "No unit" with what to do: each listed device that cannot be used with its
// advice, or, when adb lists none, what to check.
void print_no_unit(UnitSession& session);

// After a run that suggests the chosen unit left the bus: when adb no longer
// lists it as usable, prints one message, marks the session and throws UnitLost.
void ensure_unit_still_attached(UnitSession& session);

}  // namespace installer
