#include <stdlib.h>

#include <filesystem>

#include "tests/launcher/environment.h"

namespace launcher_test {

// The wide environment is the one CreateProcessW hands on to children.
void set_environment(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring wide_name = std::filesystem::path(std::u8string(name.begin(), name.end())).wstring();
    const std::wstring wide_value =
        value ? std::filesystem::path(std::u8string(value->begin(), value->end())).wstring() : std::wstring();
    ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
}

}  // namespace launcher_test
