#include "installer/device/adb_server_notice.h"

#include <vector>

#include "installer/console_io.h"
#include "installer/device/unit_session.h"
#include "platform/console.h"

namespace installer {

namespace {

// The event a run is told by: a clash names the versions, a server that
// could not be started or reached says why the command failed, a restart
// alone says the least. A restart on the program's first adb run is adb
// starting its server as usual, not news.
std::optional<AdbServerEvent> event_to_tell(const std::vector<AdbServerEvent>& events, bool first_run) {
    const AdbServerKind order[] = {AdbServerKind::version_clash, AdbServerKind::could_not_start,
                                   AdbServerKind::could_not_reach, AdbServerKind::server_restarted};
    for (const AdbServerKind kind : order) {
        if (kind == AdbServerKind::server_restarted && first_run) continue;
        for (const auto& event : events) {
            if (event.kind == kind) return event;
        }
    }
    return std::nullopt;
}

}  // namespace

void note_adb_server_words(UnitSession& session, std::string_view out, std::string_view err) {
    AdbServerNotes& notes = session.adb_server;
    ++notes.runs;
    const auto events = read_adb_server_words(out, err);
    for (const auto& event : events) {
        if (event.kind == AdbServerKind::version_clash) notes.last_clash = event;
    }
    const auto event = event_to_tell(events, notes.runs == 1);
    if (event) {
        notes.last = *event;
        notes.last_run = notes.runs;
        if (notes.told.insert(event->kind).second) {
            const std::string advice = adb_server_advice(*event);
            print_line("⚠️ " + advice);
            if (!console_is_stderr()) platform::write_stderr("⚠️ " + advice + "\n");
            notes.pending_warning = notes.pending_warning.empty() ? advice : notes.pending_warning + " " + advice;
        }
    }
    if (session.record && !notes.pending_warning.empty()) {
        session.record->warnings.push_back(notes.pending_warning);
        notes.pending_warning.clear();
    }
}

std::optional<std::string> adb_server_loss_cause(const AdbServerNotes& notes) {
    if (!notes.last || notes.runs > notes.last_run + 1) return std::nullopt;
    const AdbServerEvent& event = *notes.last;
    std::string cause;
    switch (event.kind) {
        case AdbServerKind::version_clash:
            cause = "сервер adb перезапущен из-за adb другой программы на этом ПК";
            if (event.server_version && event.client_version) {
                cause += " (сервер версии " + std::to_string(*event.server_version) + ", у adb комплекта версия " +
                         std::to_string(*event.client_version) + ")";
            }
            break;
        case AdbServerKind::server_restarted:
            cause = "сервер adb был остановлен и запущен заново (видимо, adb другой программы на этом ПК)";
            break;
        case AdbServerKind::could_not_start:
            cause = "сервер adb не запустился (его порт, видимо, занят adb другой программы на этом ПК)";
            break;
        case AdbServerKind::could_not_reach:
            cause = "связь с сервером adb оборвалась (видимо, его остановила adb другой программы на этом ПК)";
            break;
    }
    return cause;
}

}  // namespace installer
