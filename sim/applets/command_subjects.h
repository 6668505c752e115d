// What a unit command reads and what it changes, named by subject, so that an
// answer taken from a capture is given only while the unit still holds what
// the captured unit held. Subjects:
//   "packages"        the set of packages (pm list packages, the providers report)
//   "package:P"       one package's record; "package:*" every package's record
//   "setting:NS:KEY"  one setting; "setting:NS:*" a whole namespace
//   "property:NAME"   one system property; "property:*" all of them
//   "deviceidle"      the device-idle whitelist
#pragma once

#include <string>
#include <vector>

namespace headunit_applets {

struct CommandSubjects {
    std::vector<std::string> reads;
    std::vector<std::string> writes;  // changed only when the command ends with status 0
};

// `words` is the command as the unit's shell runs it, its name first
// ({"pm", "path", "P"}, {"cmd", "appops", "get", "P"}). A command the unit
// does not model reads and writes nothing.
CommandSubjects command_subjects(const std::vector<std::string>& words);

// Whether a change of `written` may change an answer that reads `read`: the
// same subject, a wildcard ("package:*") covering the other, or any package
// change for "packages".
bool changes_subject(const std::string& written, const std::string& read);

}  // namespace headunit_applets
