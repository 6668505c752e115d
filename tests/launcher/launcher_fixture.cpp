#include "tests/launcher/launcher_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/paths.h"
#include "platform/sha256.h"

namespace launcher_test {

namespace {

std::string unique_name() {
    std::random_device device;
    return std::to_string(device()) + std::to_string(device());
}

}  // namespace

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.emplace_back(platform::path_to_utf8(entry.path().lexically_relative(folder)), entry.last_write_time());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void LauncherTest::SetUp() {
    root_ = platform::temp_directory() / ("pellaro-launcher-" + unique_name());
    deploy_dir_ = root_ / platform::path_from_utf8("Установка Пелларо") / "deploy";
    fs::create_directories(deploy_dir_);
    fs::create_directories(cache_root());
    fs::copy_file(INSTALL_PROGRAM, program());
    environment_ = std::make_unique<ScopedEnvironment>(
        std::vector<std::pair<std::string, std::optional<std::string>>>{
            {"LOCALAPPDATA", platform::path_to_utf8(cache_root())}, {"PROBE_VERSION_EXIT", std::nullopt}});
}

void LauncherTest::TearDown() {
    environment_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path LauncherTest::program() const { return deploy_dir_ / fs::path(INSTALL_PROGRAM).filename(); }

void LauncherTest::install_real_host_tools() const {
    fs::copy(DEPLOY_HOST_TOOLS, deploy_dir_ / "host_tools", fs::copy_options::recursive);
}

void LauncherTest::install_host_tools(const std::vector<ToolFile>& files,
                                      const std::optional<std::string>& manifest) const {
    const fs::path host_tools = deploy_dir_ / "host_tools";
    std::string listed = "{";
    for (const auto& file : files) {
        write_bytes(host_tools / platform::path_from_utf8(file.name), file.bytes);
        if (listed.size() > 1) listed += ", ";
        listed += "\"" + file.name + "\": \"" + platform::sha256_hex(file.bytes) + "\"";
    }
    listed += "}";
    write_bytes(host_tools / "manifest.json", manifest.value_or(listed));
}

void LauncherTest::install_probe_host_tools() const {
    const std::string probe = read_bytes(PROCESS_PROBE);
    install_host_tools({{platform::tool_file_name("adb"), probe}, {platform::tool_file_name("aapt"), probe}});
}

std::string LauncherTest::manifest_bytes() const { return read_bytes(deploy_dir_ / "host_tools" / "manifest.json"); }

fs::path LauncherTest::tool_dir() const {
    return cache_root() / "Pellaro" / "deploy-tools" / platform::sha256_hex(manifest_bytes()).substr(0, 20);
}

platform::ProcessOutcome LauncherTest::run_program(const std::vector<std::string>& args,
                                                   std::optional<std::string> input) const {
    return platform::run_process(platform::ProcessSpec{platform::path_to_utf8(program()), args, std::move(input),
                                                       std::chrono::milliseconds(120000)});
}

ScopedEnvironment::ScopedEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    for (const auto& [name, value] : changes) {
        saved_.emplace_back(name, platform::get_environment(name));
        set_environment(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_environment(it->first, it->second);
}

}  // namespace launcher_test
