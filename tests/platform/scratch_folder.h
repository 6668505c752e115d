// A fresh folder of the test's own under the temporary folder, removed at
// the end; and a file's bytes as they are.
#pragma once

#include <filesystem>
#include <string>

namespace platform_tests {

struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();
};

// The whole file, empty when it cannot be read.
std::string read_text(const std::filesystem::path& file);

}  // namespace platform_tests
