#include "sim/server/service_request.h"

namespace headunit_sim {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

ServiceRequest parse_service_request(std::string_view payload) {
    while (!payload.empty() && payload.back() == '\0') payload.remove_suffix(1);
    ServiceRequest request;
    if (payload == "sync:") {
        request.kind = ServiceKind::sync;
        return request;
    }
    if (starts_with(payload, "reboot:")) {
        request.kind = ServiceKind::reboot;
        return request;
    }
    if (starts_with(payload, "exec:")) {
        request.kind = ServiceKind::exec;
        request.command = std::string(payload.substr(5));
        return request;
    }
    if (!starts_with(payload, "shell")) return request;
    const std::size_t colon = payload.find(':');
    if (colon == std::string_view::npos) return request;
    std::string_view options = payload.substr(5, colon - 5);
    if (!options.empty() && options.front() != ',') return request;  // "shellfoo:" is no shell
    request.kind = ServiceKind::shell;
    request.command = std::string(payload.substr(colon + 1));
    while (!options.empty()) {
        options.remove_prefix(1);  // the comma
        const std::size_t next = options.find(',');
        const std::string_view option = options.substr(0, next);
        if (option == "v2") request.shell_protocol = true;
        options = next == std::string_view::npos ? std::string_view{} : options.substr(next);
    }
    return request;
}

bool is_command_service(ServiceKind kind) {
    return kind == ServiceKind::shell || kind == ServiceKind::exec || kind == ServiceKind::sync;
}

}  // namespace headunit_sim
