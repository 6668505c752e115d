#include "installer/inspect/reboot_check.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "installer/changes/plan_mode.h"
#include "installer/changes/write_record.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_run.h"
#include "installer/device/command_gate.h"
#include "installer/device/unit_choice.h"
#include "installer/inspect/unit_status.h"
#include "installer/actions/run_report.h"
#include "installer/text.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace installer {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* ACCESSIBILITY_LIST = "secure enabled_accessibility_services";
constexpr const char* ACCESSIBILITY_SWITCH = "secure accessibility_enabled";
constexpr const char* NOT_BACK_REMEDY =
    "проверьте питание ГУ, переподключите кабель USB (или adb connect АДРЕС для сети) и запустите --status";
// The longest single adb run of the wait: a look at the list or at the boot.
constexpr milliseconds LOOK_LIMIT{10'000};
// How often a unit on the network that adb does not list is connected again,
// and how long adb may keep it offline before it is.
constexpr milliseconds RECONNECT_EVERY{2'000};
constexpr milliseconds OFFLINE_BEFORE_RECONNECT{10'000};
// How long a unit that took the restart may go on answering before it is taken not to restart.
constexpr milliseconds LEAVE_LIMIT{30'000};

std::string seconds_words(milliseconds duration) { return std::to_string((duration.count() + 999) / 1000) + " с"; }

double seconds_of(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// "2.4 с"
std::string tenths_words(double seconds) {
    const auto tenths = std::llround(seconds * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " с";
}

// "192.168.1.50:5555": a unit reached over the network, which adb may need to be told to connect again.
bool network_serial(const std::string& serial) {
    const auto colon = serial.rfind(':');
    return colon != std::string::npos && colon + 1 < serial.size() &&
           std::all_of(serial.begin() + static_cast<std::ptrdiff_t>(colon) + 1, serial.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The wait after the restart: its bound, and what it says while it waits.
class RebootWait {
public:
    RebootWait(UnitSession& session, ActionRecord& record, const RebootWaitLimits& limits)
        : session_(session), record_(record), limits_(limits), start_(Clock::now()), last_said_(start_) {}

    Clock::duration elapsed() const { return Clock::now() - start_; }
    bool over() const { return elapsed() >= limits_.total; }

    // The limit of one adb run: what is left of the wait, at most LOOK_LIMIT, at least a second.
    milliseconds look_limit() const {
        const auto left = std::chrono::duration_cast<milliseconds>(limits_.total - elapsed());
        return std::clamp(left, milliseconds(1'000), LOOK_LIMIT);
    }

    // A pause before the next look; the console hears what the wait is for at
    // least every `progress`.
    void pause(const std::string& what) {
        const auto now = Clock::now();
        if (what != said_ || now - last_said_ >= limits_.progress) {
            said_ = what;
            last_said_ = now;
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
            show_progress(record_, "⏳ ждём " + what + ": прошло " + std::to_string(waited.count()) + " с" +
                                       ", не дольше " + seconds_words(limits_.total));
        }
        const auto left = std::chrono::duration_cast<milliseconds>(limits_.total - elapsed());
        platform::sleep_interruptible(std::clamp(left, milliseconds(0), limits_.poll));
    }

    // adb's state of the unit ("device", "offline", ...), empty when adb does
    // not list it; none when adb did not answer.
    std::optional<std::string> listed_state() {
        ToolRun run;
        run.words = {"devices"};
        run.for_unit = false;
        run.limit = look_limit();
        run.own_limit_message = true;
        run.check_unit = false;
        const ToolOutcome listed = run_adb_tool(session_, run);
        if (!listed.outcome || listed.outcome->timed_out) return std::nullopt;
        for (const auto& device : parse_attached_devices(listed.outcome->out)) {
            if (device.serial == *session_.serial) return device.state;
        }
        return std::string();
    }

    // Tells adb to connect to a unit on the network again (adb reconnects by
    // itself to one it still lists; one it dropped must be named).
    void reconnect() {
        ToolRun run;
        run.words = {"connect", *session_.serial};
        run.for_unit = false;
        run.limit = look_limit();
        run.own_limit_message = true;
        run.check_unit = false;
        run_adb_tool(session_, run);
    }

    // The unit's sys.boot_completed ("1" once its boot is over); none when it did not answer.
    std::optional<std::string> boot_completed() {
        ToolRun run;
        run.words = {"shell", quote_for_unit_shell("getprop"), quote_for_unit_shell("sys.boot_completed")};
        run.shown = "shell getprop sys.boot_completed";
        run.limit = look_limit();
        run.own_limit_message = true;
        run.check_unit = false;
        const ToolOutcome read = run_adb_tool(session_, run);
        if (!read.outcome || read.outcome->timed_out || read.outcome->exit_status != 0) return std::nullopt;
        return std::string(text::trim(read.outcome->out));
    }

private:
    UnitSession& session_;
    ActionRecord& record_;
    RebootWaitLimits limits_;
    Clock::time_point start_;
    Clock::time_point last_said_;
    std::string said_;  // what the last progress line waited for
};

// Restarts the unit and waits for it to leave, come back and finish its boot;
// the times go into the findings.
void restart_and_wait(UnitSession& session, ActionRecord& record, RebootFindings& findings) {
    const RebootWaitLimits limits = reboot_wait_limits();
    findings.limit_seconds = seconds_of(limits.total);
    RebootWait wait(session, record, limits);
    ToolRun reboot;
    reboot.words = {"reboot"};
    reboot.limit = wait.look_limit();
    reboot.own_limit_message = true;
    reboot.check_unit = false;
    // Whatever adb says of the command (an adb may wait for the unit to go, or
    // lose the link under it), the unit's leaving the bus tells that it restarts.
    if (!run_adb_tool(session, reboot).outcome) return;
    // The unit still answers for a moment after it took the command.
    const auto asked_at = Clock::now();
    bool left = false;
    while (!wait.over() && Clock::now() - asked_at < LEAVE_LIMIT) {
        const auto state = wait.listed_state();
        left = state && *state != "device";
        if (left) break;
        wait.pause("перезагрузки ГУ");
    }
    if (!left) return;
    findings.restarted = true;
    const bool on_network = network_serial(*session.serial);
    auto last_connect = Clock::now();
    const auto left_at = Clock::now();
    while (!wait.over()) {
        const auto state = wait.listed_state();
        if (state && *state == "device") {
            findings.back_seconds = seconds_of(wait.elapsed());
            break;
        }
        const bool dropped = state && state->empty();
        const bool offline_long = Clock::now() - left_at >= OFFLINE_BEFORE_RECONNECT;
        if (on_network && (dropped || offline_long) && Clock::now() - last_connect >= RECONNECT_EVERY) {
            wait.reconnect();
            last_connect = Clock::now();
            continue;
        }
        wait.pause("возвращения ГУ после перезагрузки");
    }
    if (!findings.back_seconds) return;
    while (!wait.over()) {
        if (wait.boot_completed() == "1") {
            findings.boot_seconds = seconds_of(wait.elapsed());
            return;
        }
        wait.pause("окончания загрузки ГУ (sys.boot_completed=1)");
    }
}

bool same_reason(const ReadinessReason& one, const ReadinessReason& other) {
    return one.problem.what == other.problem.what && one.weight == other.weight;
}

RebootVerdict verdict_of(Readiness readiness) {
    switch (readiness) {
        case Readiness::ready: return RebootVerdict::ready;
        case Readiness::needs_hand: return RebootVerdict::needs_hand;
        case Readiness::not_ready: return RebootVerdict::not_ready;
    }
    return RebootVerdict::not_ready;
}

}  // namespace

RebootWaitLimits reboot_wait_limits() {
    RebootWaitLimits limits;
    const std::string given = platform::get_environment("PELLARO_REBOOT_LIMIT_MS").value_or("");
    std::size_t end = 0;
    const auto milliseconds_given = text::read_digits(given, end);
    if (milliseconds_given && end == given.size() && *milliseconds_given > 0) {
        limits.total = milliseconds(static_cast<milliseconds::rep>(*milliseconds_given));
    }
    return limits;
}

std::vector<RebootValue> values_across_reboot(const std::vector<ChangedValue>& before,
                                              const std::vector<ChangedValue>& after) {
    std::vector<RebootValue> values;
    values.reserve(before.size());
    for (const auto& value : before) {
        if (!value.written) continue;  // every write to it was refused: the run set nothing
        RebootValue read{describe_subject(value.subject), value.after, std::nullopt};
        const auto again = std::find_if(after.begin(), after.end(),
                                        [&](const ChangedValue& other) { return other.subject == value.subject; });
        if (again != after.end()) read.after_reboot = again->after;
        read.reset = read.before_reboot && read.after_reboot && *read.before_reboot != *read.after_reboot;
        values.push_back(std::move(read));
    }
    return values;
}

std::string reset_remedy(const std::string& subject) {
    if (subject == ACCESSIBILITY_LIST || subject == ACCESSIBILITY_SWITCH) {
        return "прошивка сбрасывает службу оверлея при каждой загрузке, и после каждого включения зажигания оверлея не "
               "будет: включите автозапуск Corvane в настройках производителя ГУ, если он там есть, и сообщите о "
               "прошивке разработчикам (журнал и отчёт)";
    }
    return "прошивка возвращает это значение при каждой загрузке: сообщите о прошивке разработчикам (журнал и отчёт)";
}

ReadinessVerdict verdict_after_reboot(const ReadinessVerdict& before, const ReadinessVerdict& after,
                                      const std::vector<RebootValue>& values) {
    ReadinessVerdict verdict = after;
    Readiness brought = Readiness::needs_hand;
    for (const auto& reason : after.reasons) {
        const bool known_before = std::any_of(before.reasons.begin(), before.reasons.end(),
                                              [&](const ReadinessReason& old) { return same_reason(old, reason); });
        if (!known_before) brought = std::max(brought, reason.weight);
    }
    for (const auto& value : values) {
        if (!value.reset) continue;
        // The values themselves (whole lists, often) are the report's.
        verdict.reasons.push_back({{"после перезагрузки сброшено " + value.subject, reset_remedy(value.subject)}, brought});
        verdict.readiness = std::max(verdict.readiness, brought);
    }
    return verdict;
}

std::optional<UnitProblem> wait_problem(const RebootFindings& findings) {
    const std::string bound = seconds_words(milliseconds(static_cast<milliseconds::rep>(findings.limit_seconds * 1000)));
    if (!findings.restarted) {
        return UnitProblem{"ГУ не перезагрузилось по команде adb reboot (осталось на связи)",
                           "перезагрузите ГУ вручную (выключите и включите зажигание) и запустите --status"};
    }
    if (!findings.back_seconds) return UnitProblem{"ГУ не вернулось после перезагрузки за " + bound, NOT_BACK_REMEDY};
    if (!findings.boot_seconds) {
        return UnitProblem{"ГУ не закончило загрузку за " + bound + " (sys.boot_completed не равно 1)", NOT_BACK_REMEDY};
    }
    return std::nullopt;
}

bool check_after_reboot(UnitSession& session, ActionRecord& record) {
    if (planner_of(session) || !session.serial) return true;
    print_line("\n🔄 Проверка после перезагрузки: останутся ли настройки после выключения зажигания");
    const auto* recorder = dynamic_cast<const WriteRecorder*>(session.gate);
    // The unit's own answers, not what the record expects of them.
    const GateOpen open(session);
    const auto status_before = read_unit_status(session);
    const std::vector<ChangedValue> before = recorder ? recorder->read_changed_values(session) : std::vector<ChangedValue>{};
    show_progress(record, "   adb reboot: ГУ перезапускается…");
    RebootFindings findings;
    restart_and_wait(session, record, findings);
    // What the unit answered before the restart no longer holds.
    session.answers = {};
    ReadinessVerdict verdict;
    if (const auto problem = wait_problem(findings)) {
        verdict.readiness = Readiness::not_ready;
        verdict.reasons.push_back({*problem, Readiness::not_ready});
        // The reason says what to do; the reads after the action find no unit and say nothing more.
        if (findings.restarted && !findings.back_seconds) session.unit_lost = true;
    } else {
        print_line("   ГУ вернулось через " + tenths_words(*findings.back_seconds) + ", загрузилось через " +
                   tenths_words(*findings.boot_seconds));
        const std::vector<ChangedValue> after =
            recorder ? recorder->read_changed_values(session) : std::vector<ChangedValue>{};
        findings.values = values_across_reboot(before, after);
        const auto status_after = read_unit_status(session);
        if (status_after) {
            verdict = verdict_after_reboot(status_before ? judge_readiness(*status_before) : ReadinessVerdict{},
                                           judge_readiness(*status_after), findings.values);
        } else {
            verdict.readiness = Readiness::not_ready;
            verdict.reasons.push_back({{"состояние ГУ после перезагрузки не прочитано", "запустите --status"},
                                       Readiness::not_ready});
        }
    }
    for (const auto& line : ending_lines(verdict, "Настройки сохранились после перезагрузки: ГУ готово к работе.")) {
        print_line(line);
    }
    findings.verdict = verdict_of(verdict.readiness);
    for (const auto& reason : verdict.reasons) {
        findings.reasons.push_back(problem_text(reason.problem));
        // A reason the ending before the restart noted already is noted once.
        std::string warning = std::string(NOT_READY_WARNING) + problem_text(reason.problem);
        if (std::find(record.warnings.begin(), record.warnings.end(), warning) == record.warnings.end())
            record.warnings.push_back(std::move(warning));
    }
    record.needs_hand = verdict.readiness == Readiness::needs_hand;
    record.reboot = std::move(findings);
    return verdict.readiness != Readiness::not_ready;
}

UnitAction with_reboot_check(UnitAction action) {
    action.workflow = [inner = std::move(action.workflow)](UnitSession& session, ActionRecord& record) {
        if (inner(session, record)) return check_after_reboot(session, record);
        print_line("Проверка после перезагрузки не выполнялась: прогон завершился ошибкой или ГУ не готово.");
        return false;
    };
    return action;
}

}  // namespace installer
