#include "installer/device/adb_server_words.h"

#include <algorithm>
#include <charconv>

#include "installer/text.h"

namespace installer {

namespace {

// The number in "(N)" right after `head` in the line; none without one.
std::optional<int> number_after(std::string_view line, std::string_view head) {
    const auto at = line.find(head);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + head.size());
    int value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != ')') return std::nullopt;
    return value;
}

bool contains_any(std::string_view line, std::initializer_list<std::string_view> signs) {
    for (const auto sign : signs) {
        if (text::contains(line, sign)) return true;
    }
    return false;
}

// One line of adb's about its server; `lower` is the line in lower case.
std::optional<AdbServerEvent> read_line(std::string_view line, std::string_view lower) {
    AdbServerEvent event;
    event.line = std::string(line);
    if (text::contains(lower, "doesn't match this client")) {
        event.kind = AdbServerKind::version_clash;
        event.server_version = number_after(lower, "server version (");
        event.client_version = number_after(lower, "this client (");
        return event;
    }
    if (text::contains(lower, "server is out of date")) {
        event.kind = AdbServerKind::version_clash;
        return event;
    }
    if (text::contains(lower, "daemon started successfully")) {
        event.kind = AdbServerKind::server_restarted;
        return event;
    }
    if (contains_any(lower, {"failed to start daemon", "server didn't ack", "could not read ok from adb server",
                             "could not install *smartsocket* listener", "cannot start server on remote host"})) {
        event.kind = AdbServerKind::could_not_start;
        return event;
    }
    if (contains_any(lower, {"cannot connect to daemon", "daemon still not running", "protocol fault"})) {
        event.kind = AdbServerKind::could_not_reach;
        return event;
    }
    return std::nullopt;
}

bool starts_with_ascii_ci(std::string_view line, std::string_view head) {
    return line.size() >= head.size() && text::ascii_lower(line.substr(0, head.size())) == head;
}

// Standard output is the unit's answer too: there only the lines older
// clients print before it count ("adb server ...", "* daemon ..."), read
// from the top up to the first other line.
void read_leading_lines(std::string_view out, std::vector<AdbServerEvent>& events) {
    std::size_t start = 0;
    while (start < out.size()) {
        const auto end = std::min(out.find('\n', start), out.size());
        const auto line = text::trim(out.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        if (!starts_with_ascii_ci(line, "adb server") && !starts_with_ascii_ci(line, "* daemon")) return;
        if (auto event = read_line(line, text::ascii_lower(line))) events.push_back(std::move(*event));
    }
}

void read_all_lines(std::string_view err, std::vector<AdbServerEvent>& events) {
    for (const auto raw : text::split_lines(err)) {
        const auto line = text::trim(raw);
        if (line.empty()) continue;
        if (auto event = read_line(line, text::ascii_lower(line))) events.push_back(std::move(*event));
    }
}

}  // namespace

std::vector<AdbServerEvent> read_adb_server_words(std::string_view out, std::string_view err) {
    std::vector<AdbServerEvent> events;
    read_leading_lines(out, events);
    read_all_lines(err, events);
    return events;
}

std::optional<int> client_server_version(std::string_view version_output) {
    const auto line = text::first_line(version_output);
    constexpr std::string_view head = "Android Debug Bridge version ";
    if (!line.starts_with(head)) return std::nullopt;
    const auto number = line.substr(line.rfind('.') + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
    return value;
}

namespace {

std::optional<int> hex4(std::string_view digits) {
    if (digits.size() != 4) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + 4, value, 16);
    if (error != std::errc() || end != digits.data() + 4) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> read_server_version_reply(std::string_view reply) {
    if (reply.size() != 12 || !reply.starts_with("OKAY") || hex4(reply.substr(4, 4)) != 4) return std::nullopt;
    return hex4(reply.substr(8, 4));
}

std::optional<std::uint16_t> adb_server_port(const std::optional<std::string>& variable) {
    if (!variable || variable->empty()) return 5037;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(variable->data(), variable->data() + variable->size(), value);
    if (error != std::errc() || end != variable->data() + variable->size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string other_adb_remedy() {
    return "закройте другую программу с adb (менеджер телефонов, трансляцию экрана, среду разработки) или "
           "оставьте сервер adb комплекта: не запускайте ту программу, пока идёт работа";
}

std::string adb_server_advice(const AdbServerEvent& event) {
    switch (event.kind) {
        case AdbServerKind::version_clash: {
            const std::string met =
                event.server_version && event.client_version
                    ? "сервер adb версии " + std::to_string(*event.server_version) + ", а у adb комплекта версия " +
                          std::to_string(*event.client_version)
                    : std::string("сервер adb другой версии, чем у adb комплекта");
            return "На этом ПК работает adb другой программы: " + met +
                   ". adb комплекта останавливает чужой сервер и запускает свой, а та программа — снова свой: "
                   "устройства пропадают из списка посреди работы. Что делать: " + other_adb_remedy() + ".";
        }
        case AdbServerKind::server_restarted:
            return "Сервер adb был остановлен и запущен заново — видимо, adb другой программы на этом ПК: "
                   "устройства, подключённые по сети, отключены. Что делать: " + other_adb_remedy() + ".";
        case AdbServerKind::could_not_start:
            return "adb комплекта не смог запустить сервер adb: его порт, видимо, занят adb другой программы на этом "
                   "ПК. Что делать: " + other_adb_remedy() + ", затем повторите.";
        case AdbServerKind::could_not_reach:
            break;
    }
    return "adb комплекта не смог связаться с сервером adb (сервер не ответил или оборвал связь) — видимо, его "
           "остановила adb другой программы на этом ПК. Что делать: " + other_adb_remedy() + ", затем повторите.";
}

}  // namespace installer
