// Setting the test process's environment, which the program under test inherits.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace launcher_test {

// Sets (or, with no value, removes) a variable of this process.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// Sets variables for one scope and puts the earlier values back afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value)
        : ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>>{{name, value}}) {}
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace launcher_test
