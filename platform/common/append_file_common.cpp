#include <string>
#include <utility>

#include "platform/append_file.h"
#include "platform/paths.h"

namespace platform {

namespace {

// Enough for every run of a busy day under one stem.
constexpr int MOST_NUMBERED_NAMES = 10000;

}  // namespace

AppendFile::AppendFile(AppendFile&& other) noexcept
    : native_(std::exchange(other.native_, NONE)),
      path_(std::move(other.path_)),
      name_flushed_(other.name_flushed_) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        close();
        native_ = std::exchange(other.native_, NONE);
        path_ = std::move(other.path_);
        name_flushed_ = other.name_flushed_;
    }
    return *this;
}

AppendFile::~AppendFile() { close(); }

UniqueFile create_unique_file(const std::filesystem::path& folder, std::string_view stem, std::string_view extension) {
    UniqueFile unique;
    for (int number = 1; number <= MOST_NUMBERED_NAMES; ++number) {
        std::string candidate(stem);
        if (number > 1) candidate += "-" + std::to_string(number);
        NewFile made = create_new_file(folder / path_from_utf8(candidate + std::string(extension)));
        if (made.status == NewFileStatus::existed) continue;
        unique.status = made.status;
        unique.error = std::move(made.error);
        if (made.status == NewFileStatus::created) {
            unique.stem = std::move(candidate);
            unique.file = std::move(made.file);
        }
        return unique;
    }
    unique.error = "every numbered name of the stem is taken";
    return unique;
}

}  // namespace platform
