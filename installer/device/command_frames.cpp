#include "installer/device/command_frames.h"

#include <array>
#include <cstdint>
#include <charconv>
#include <optional>
#include <random>

#include "installer/text.h"

namespace installer {

namespace {

struct Frame {
    std::string text;
    int status = 0;
    std::size_t next = 0;  // where the next frame's search begins
};

// The line break at `at`: "\n", or "\r\n" from a unit whose shell sends
// text through a terminal; its length, 0 when there is none.
std::size_t line_break_at(std::string_view stream, std::size_t at) {
    if (stream.substr(at, 1) == "\n") return 1;
    if (stream.substr(at, 2) == "\r\n") return 2;
    return 0;
}

// The frame of command `index` at or after `from`: its begin line, the text up
// to the line break before its end line, and the status on the end line. The
// framing's own line breaks are "\n" or, on a unit that turns every "\n" into
// "\r\n", that pair; the frame's text keeps what the command printed, a lone
// "\r" at its end included.
std::optional<Frame> frame_at(std::string_view stream, std::string_view marker, std::size_t index,
                              std::size_t from) {
    const std::string begin = std::string(marker) + " B " + std::to_string(index);
    std::size_t begin_at = stream.find(begin, from);
    std::size_t begin_break = 0;
    while (begin_at != std::string_view::npos) {
        begin_break = line_break_at(stream, begin_at + begin.size());
        if (begin_break > 0) break;
        begin_at = stream.find(begin, begin_at + 1);
    }
    if (begin_at == std::string_view::npos) return std::nullopt;
    const std::size_t text_at = begin_at + begin.size() + begin_break;
    // The end line begins with a line break of its own (the same kind as the
    // begin line's): a command that printed nothing has its end line right
    // after its begin line.
    const std::string end = std::string(stream.substr(begin_at + begin.size(), begin_break)) + std::string(marker) +
                            " E " + std::to_string(index) + " ";
    const std::size_t end_at = stream.find(end, text_at);
    if (end_at == std::string_view::npos) return std::nullopt;
    const std::size_t status_at = end_at + end.size();
    const std::size_t line_end = stream.find('\n', status_at);
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view status_text = stream.substr(status_at, line_end - status_at);
    if (status_text.ends_with('\r')) status_text.remove_suffix(1);
    Frame frame;
    const auto [rest, error] = std::from_chars(status_text.data(), status_text.data() + status_text.size(), frame.status);
    if (error != std::errc() || rest != status_text.data() + status_text.size() || status_text.empty()) {
        return std::nullopt;
    }
    frame.text = text::normalise_line_endings(stream.substr(text_at, end_at - text_at));
    frame.next = line_end + 1;
    return frame;
}

}  // namespace

std::string new_frame_marker() {
    std::random_device source;
    std::array<std::uint32_t, 4> words{};
    for (auto& word : words) word = static_cast<std::uint32_t>(source());
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string marker;
    marker.reserve(32);
    for (const std::uint32_t word : words) {
        for (int shift = 28; shift >= 0; shift -= 4) marker.push_back(DIGITS[(word >> shift) & 0xF]);
    }
    return marker;
}

std::string framed_script(std::string_view marker, const std::vector<std::string>& command_lines) {
    std::string script;
    for (std::size_t i = 0; i < command_lines.size(); ++i) {
        const std::string index = std::to_string(i);
        const std::string begin = "echo " + std::string(marker) + " B " + index;
        const std::string end = "echo \"\"; echo " + std::string(marker) + " E " + index + " $s";
        script.append(begin).append("; ").append(begin).append(" >&2\n");
        script.append(command_lines[i]).append(" </dev/null\n");
        script.append("s=$?; ").append(end).append("; { ").append(end).append("; } >&2\n");
    }
    script += "exit 0\n";
    return script;
}

std::vector<FramedAnswer> read_frames(std::string_view marker, std::string_view out, std::string_view err,
                                      std::size_t count) {
    std::vector<FramedAnswer> answers;
    std::size_t out_from = 0;
    std::size_t err_from = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto out_frame = frame_at(out, marker, i, out_from);
        const auto err_frame = frame_at(err, marker, i, err_from);
        if (!out_frame || !err_frame || out_frame->status != err_frame->status) break;
        answers.push_back({out_frame->status, out_frame->text, err_frame->text});
        out_from = out_frame->next;
        err_from = err_frame->next;
    }
    return answers;
}

}  // namespace installer
