#include "sim/applets/capture_replay.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/applets/unit_state.h"

namespace headunit_applets {

namespace fs = std::filesystem;

namespace {

nlohmann::json read_json(const fs::path& file, const char* what) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read the ") + what + " " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("bad JSON in " + file.string() + ": " + e.what());
    }
}

bool same_words(const nlohmann::json& captured, const std::vector<std::string>& words) {
    if (!captured.is_array() || captured.size() != words.size() + 1) return false;
    if (!captured[0].is_string() || captured[0].get_ref<const std::string&>() != "shell") return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const nlohmann::json& word = captured[i + 1];
        if (!word.is_string() || word.get_ref<const std::string&>() != words[i]) return false;
    }
    return true;
}

std::string text_of(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<fs::path> replay_file_of(const nlohmann::json& profile) {
    const auto found = profile.find("replay");
    if (found == profile.end() || found->is_null()) return std::nullopt;
    if (!found->is_string() || found->get_ref<const std::string&>().empty())
        throw std::runtime_error("\"replay\" must name a capture file");
    return fs::path(found->get<std::string>());
}

nlohmann::json load_capture(const fs::path& file) {
    nlohmann::json capture = read_json(file, "capture");
    const auto version = capture.is_object() ? capture.find("capture_version") : capture.end();
    if (version == capture.end() || !version->is_number_integer() || version->get<int>() != 1)
        throw std::runtime_error(file.string() + " is no capture of version 1");
    const auto commands = capture.find("commands");
    if (commands == capture.end() || !commands->is_array())
        throw std::runtime_error(file.string() + " holds no \"commands\" list");
    return capture;
}

std::optional<CapturedAnswer> captured_answer(const nlohmann::json& capture, const std::vector<std::string>& words) {
    for (const nlohmann::json& entry : capture.at("commands")) {
        if (!entry.is_object()) continue;
        const auto captured_words = entry.find("words");
        if (captured_words == entry.end() || !same_words(*captured_words, words)) continue;
        const auto stdin_text = entry.find("stdin");
        if (stdin_text != entry.end() && !stdin_text->is_null()) return std::nullopt;
        const auto timed_out = entry.find("timed_out");
        if (timed_out != entry.end() && timed_out->is_boolean() && timed_out->get<bool>()) return std::nullopt;
        const auto exit = entry.find("exit");
        if (exit == entry.end() || !exit->is_number_integer()) return std::nullopt;
        const long long status = exit->get<long long>();
        if (status < 0 || status > 255) return std::nullopt;
        return CapturedAnswer{static_cast<int>(status), text_of(entry, "stdout"), text_of(entry, "stderr")};
    }
    return std::nullopt;
}

std::vector<std::string> read_changed_subjects(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return {};
    const nlohmann::json changed = read_json(file, "list of changed subjects");
    const auto subjects = changed.is_object() ? changed.find("changed") : changed.end();
    if (subjects == changed.end() || !subjects->is_array())
        throw std::runtime_error(file.string() + " holds no \"changed\" list");
    return subjects->get<std::vector<std::string>>();
}

void add_changed_subjects(const fs::path& file, const std::vector<std::string>& subjects) {
    std::vector<std::string> changed = read_changed_subjects(file);
    const std::size_t before = changed.size();
    for (const auto& subject : subjects) add_unique(changed, subject);
    if (changed.size() == before) return;
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << nlohmann::json{{"changed", changed}}.dump() << '\n';
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, file);
}

}  // namespace headunit_applets
