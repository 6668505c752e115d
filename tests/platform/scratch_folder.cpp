#include "tests/platform/scratch_folder.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"

namespace platform_tests {

ScratchFolder::ScratchFolder() {
    static std::atomic<unsigned> next{0};
    path = platform::temp_directory() / ("pellaro-platform-" + std::to_string(platform::current_process_id()) + "-" +
                                         std::to_string(next.fetch_add(1)));
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(path);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace platform_tests
