/*
 * Builds the action that puts the values of a recorded run back on the unit, or, as a plan, only
 * tells what would be put back. The workflow settles on a unit, compares its identity with the
 * recorded one, reads the present values and the installed packages, and has plan_undo give each
 * value a move; the "restore" ones go out as one batch and are read again. The unit's serial must
 * be chosen before the reading helpers run. Lists of present values run parallel to the list of
 * changed values, index for index, with none where nothing was read.
 */
#include "installer/changes/undo.h"

#include <algorithm>
#include <map>

#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/adb_batch.h"
#include "installer/device/kept_reads.h"
#include "installer/device/settings_list.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"

namespace installer {

namespace {

// A value as the run left it: read at its end, else what its writes gave it
// (a run the unit or Ctrl+C cut short could not read it again).
const std::optional<std::string>& left_by_run(const ChangedValue& value) {
    // The result refers into the given value, which must outlive it.
    return value.after ? value.after : value.wrote;
}

// The "?" is for messages only; no command is built from this text.
std::string shown(const std::optional<std::string>& value) { return value.value_or("?"); }

// A value that belongs to an app (and goes with it): an app-op, a permission, a device-idle entry.
bool of_a_package(const ChangeSubject& subject) {
    // Settings and properties stay on the unit when an app goes, so they are left out even if a
    // package is named.
    return subject.kind != SubjectKind::setting && subject.kind != SubjectKind::property && !subject.package.empty();
}

// The values now of those undo may touch (none for the others, and where the
// unit did not answer), each read once however many values it shows.
std::vector<std::optional<std::string>> values_now(UnitSession& session, const std::vector<ChangedValue>& values) {
    std::vector<std::vector<std::string>> reads;
    // read_of[i] is the place in `reads` of the command that shows value i. Two values shown by
    // one command share a number: three values may need just the reads 0, 0 and 1.
    std::vector<std::size_t> read_of(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!may_put_back(values[i])) continue;
        const auto words = value_read_words(values[i].subject);
        const auto found = std::find(reads.begin(), reads.end(), words);
        // Taken before the push_back: for a new command the distance equals reads.size(), which is
        // the place it is about to get, and push_back may make the iterator invalid.
        read_of[i] = static_cast<std::size_t>(found - reads.begin());
        if (found == reads.end()) reads.push_back(words);
    }
    const auto answers = reads.empty() ? std::vector<std::optional<CommandResult>>{} : run_adb_reads(session, reads);
    std::vector<std::optional<std::string>> now(values.size());
    // Settings the lists show cut are read again one by one.
    std::vector<std::size_t> cut;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // may_put_back is asked again because a skipped value kept read_of 0 and would otherwise
        // take the answer meant for another value.
        if (!may_put_back(values[i]) || read_of[i] >= answers.size() || !answers[read_of[i]]) continue;
        const CommandResult& answer = *answers[read_of[i]];
        now[i] = value_from_answer(values[i].subject, answer);
        // A list read that failed is not searched for cut values; its value stays as
        // value_from_answer judged it.
        if (values[i].subject.kind == SubjectKind::setting && answer.exit_status == 0 &&
            setting_cut_in_list(answer.stdout_text, values[i].subject.name)) {
            cut.push_back(i);
        }
    }
    if (cut.empty()) return now;
    std::vector<std::vector<std::string>> alone;
    alone.reserve(cut.size());
    // alone[k] belongs to values[cut[k]], so both lists must keep the same order.
    for (const std::size_t i : cut) alone.push_back(value_read_alone_words(values[i].subject));
    const auto alone_answers = run_adb_reads(session, alone);
    for (std::size_t k = 0; k < cut.size() && k < alone_answers.size(); ++k) {
        // Without an answer the value keeps what the list read gave it.
        if (alone_answers[k]) now[cut[k]] = value_from_alone_answer(*alone_answers[k]);
    }
    return now;
}

// The packages of the values that the unit no longer has; none read when no
// value belongs to a package or the unit did not list its packages.
std::vector<std::string> removed_packages(UnitSession& session, const std::vector<ChangedValue>& values) {
    std::vector<std::string> named;
    for (const auto& value : values) {
        if (of_a_package(value.subject) && std::find(named.begin(), named.end(), value.subject.package) == named.end()) {
            named.push_back(value.subject.package);
        }
    }
    // With no app behind any value the unit is not asked for its packages at all.
    if (named.empty()) return {};
    const auto listed = run_adb_reads(session, {{"shell", "pm", "list", "packages"}});
    // An unanswered or failed listing must not pass for an empty one, or every app would count as
    // removed. An empty result means no value is written off, and each is judged by its own
    // reading.
    if (listed.empty() || !succeeded(listed.front())) return {};
    const auto present = parse_user_packages(listed.front()->stdout_text);
    // Drops the packages still on the unit; what stays in `named` is gone from it.
    std::erase_if(named, [&](const std::string& package) {
        return std::find(present.begin(), present.end(), package) != present.end();
    });
    return named;
}

// The chosen unit's identity as the action's start read it; against an
// older report, which recorded the model adb lists, with that model.
UnitIdentity identity_now(UnitSession& session, const UndoSource& source) {
    UnitIdentity identity = session.identity;
    // A recorded identity is compared with the properties as they were read; the model adb lists
    // is used only for a source without one.
    if (source.identity_recorded) return identity;
    identity.model = session.model;
    // The devices are listed only when the session holds no model. The serial is dereferenced
    // below, so a unit must have been chosen; if it is not in the list, the model stays empty.
    if (const auto devices = identity.model.empty() ? list_attached_devices(session) : std::nullopt) {
        for (const auto& device : *devices) {
            if (device.serial == *session.serial) identity.model = device.model;
        }
    }
    return identity;
}

// Who the unit is, read here when the action's start did not (an undo's plan
// only reads); the release and SDK level come as the start kept them.
void read_identity(UnitSession& session) {
    // One of the two being filled is enough to tell that the identity was read already, so the
    // unit is not asked again.
    if (!session.identity.serialno.empty() || !session.identity.release.empty()) return;
    std::vector<UnitCommand> reads = {{"shell", "getprop", "ro.build.version.release"},
                                      {"shell", "getprop", "ro.build.version.sdk"}};
    for (const auto property : IDENTITY_PROPERTIES) reads.push_back({"shell", "getprop", std::string(property)});
    const auto answers = read_kept_all(session, reads);
    // A read that is absent, unanswered or failed becomes an empty string; trim takes off the line
    // break getprop prints.
    const auto value = [&](std::size_t i) {
        return i < answers.size() && answers[i] && answers[i]->exit_status == 0
                   ? std::string(text::trim(answers[i]->stdout_text))
                   : std::string();
    };
    // The reads stand as release 0, SDK 1, then the identity properties from 2 on, while the
    // fields go serial number, model, release, SDK, fingerprint. Changing the order of the reads
    // or of IDENTITY_PROPERTIES means changing these indexes too.
    session.identity = {value(2), value(3), value(0), value(1), value(4)};
}

std::string identity_text(const UnitIdentity& identity) {
    // An empty part is shown as "?", so the reader sees which part was not read.
    const auto part = [](const std::string& text) { return text.empty() ? std::string("?") : text; };
    return part(identity.serialno) + ", " + part(identity.model) + ", Android " + part(identity.release) + " (SDK " +
           part(identity.sdk) + ")";
}

}  // namespace

std::string undo_summary(const UndoCounts& counts, bool plan_only) {
    std::vector<std::string> parts;
    const auto count = [&](int n, const std::string& words) {
        // Zero counts are left out of the line.
        if (n > 0) parts.push_back(words + std::to_string(n));
    };
    count(counts.restored, plan_only ? "вернуть " : "возвращено ");
    count(counts.not_restored, "не вернулось ");
    count(counts.as_before, "уже как было: ");
    count(counts.kept, "оставлено как есть ");
    std::string line = "   Итог: ";
    // With nothing restored or failed the line says so first: 3 as before and 1 kept give "Итог:
    // возвращать нечего — уже как было: 3, оставлено как есть 1."; all zeros give "Итог:
    // возвращать нечего."
    if (counts.restored == 0 && counts.not_restored == 0) line += parts.empty() ? "возвращать нечего" : "возвращать нечего — ";
    return line + text::join(parts, ", ") + ".";
}

std::string undo_header(const UndoSource& source, const std::string& serial, const std::string& model, bool plan_only) {
    std::string line = plan_only ? "\n🔎 Что вернёт отмена на ГУ " : "\n↩ Отмена изменений на ГУ ";
    line.append(serial);
    if (!model.empty()) line.append(" (").append(model).append(")");
    line.append(" по отчёту ").append(source.file).append(" (");
    if (!source.action.empty()) line.append(source.action).append(", ");
    // Counts all the values of the source, including those the undo will leave alone.
    line.append("значений: ").append(std::to_string(source.values.size())).append(")");
    return line + (plan_only ? " — ничего не меняет:" : ":");
}

// Both values_now and plan_undo ask this, so a value refused here is neither read nor written. The
// namespace comes from the report's text and would become a word of a command, hence the fixed
// list of three; a setting in a namespace "config" gives false.
bool may_put_back(const ChangedValue& value) {
    if (!value.written) return false;
    if (value.subject.kind != SubjectKind::setting) return true;
    const auto& name_space = value.subject.name_space;
    return name_space == "global" || name_space == "secure" || name_space == "system";
}

std::vector<UndoStep> plan_undo(const std::vector<ChangedValue>& values,
                                const std::vector<std::optional<std::string>>& now,
                                const std::vector<std::string>& removed) {
    std::vector<UndoStep> steps;
    // Walks backwards, so the last value in the list is put back first. The test lowers k after
    // comparing, so for 3 values k is 2, 1, 0 and the unsigned index does not wrap inside the
    // loop.
    for (std::size_t k = values.size(); k-- > 0;) {
        // A `now` shorter than the values counts as unread for the rest.
        UndoStep step{values[k], k < now.size() ? now[k] : std::nullopt, {}};
        const auto& subject = values[k].subject;
        const auto& before = values[k].before;
        const auto& left = left_by_run(values[k]);
        // The order of these tests matters: the first that fits decides, and the later ones
        // dereference `now` and `before` on the strength of the earlier. With before "1" and "0"
        // left by the run, a present "1" is "as before", "0" is "restore" and "2" is "changed
        // since".
        if (!values[k].written) {
            step.move = "not written";
        } else if (!may_put_back(values[k])) {
            step.move = "not a namespace";
        } else if (of_a_package(subject) &&
                   std::find(removed.begin(), removed.end(), subject.package) != removed.end()) {
            // Tested before "unreadable", because the value of a removed app may give no reading,
            // and that is no reason to ask for another try.
            step.move = "gone with app";
        } else if (!step.now) {
            step.move = "unreadable";
        } else if (before && *step.now == *before) {
            step.move = "as before";
        } else if (!before) {
            // There is nothing to write back, whatever the value is now.
            step.move = "unknown";
        } else if (left && *step.now == *left) {
            step.move = "restore";
        } else {
            // Also reached when it is not known what the run left: the present value cannot then
            // be shown to be the run's, so it is not overwritten.
            step.move = "changed since";
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// The workflow keeps its own copy of the source, so the action can be run after the caller's is
// gone.
UnitAction undo_action(UndoSource source, bool plan_only) {
    return {.name = plan_only ? "undo-plan" : "undo",
            .workflow = [source = std::move(source), plan_only](UnitSession& session, ActionRecord& record) {
                if (!get_device_serial(session)) {
                    print_no_unit(session);
                    return note_step(record, "unit", false);
                }
                const std::string unit = *session.serial;
                // The unit must be the run's: under another serial (the same unit
                // over another transport) its identity proves it; under the same
                // serial a recorded identity must not tell otherwise. A plan says
                // what the undo would refuse.
                const bool other_serial = unit != source.serial;
                // Under the same serial a source without a recorded identity has nothing further
                // to compare, and the serial alone decides.
                const bool checked = other_serial || source.identity_recorded;
                // Must come before the header, which shows the model, and before identity_now,
                // which copies the session's identity.
                read_identity(session);
                print_line(undo_header(source, unit, session.identity.model.empty() ? session.model : session.identity.model,
                                       plan_only));
                if (checked) {
                    const auto differences = identity_differences(source.unit, identity_now(session, source), other_serial);
                    const std::string refusal = unit + " — не то устройство, на котором был прогон (" + source.serial +
                                                "): не совпадает " + text::join(differences, "; ") + " (в отчёте " +
                                                identity_text(source.unit) + ")";
                    // Returns before any value is read or written. The step is noted as failed, so
                    // the action does not pass for a finished undo.
                    if (!differences.empty() && !plan_only) {
                        show_failure(&record, {FailureKind::undo_incomplete,
                                               "   ❌ " + refusal + " — ничего не меняю; подключите то устройство"});
                        return note_step(record, "undo", false);
                    }
                    if (!differences.empty()) {
                        // A plan warns and goes on, since it writes nothing; the values shown
                        // below are then those of the unit now connected.
                        print_line("   ⚠️ " + refusal + " — отмена без --plan ничего не изменит; подключите то устройство");
                    } else if (other_serial) {
                        print_line("   ℹ️ Отчёт снят с того же ГУ по другому подключению: " + source.serial);
                    }
                }
                // All reading is done before the first write, so each move rests on the unit's
                // state before the undo touched it.
                const auto now = values_now(session, source.values);
                const auto removed = removed_packages(session, source.values);
                const auto steps = plan_undo(source.values, now, removed);
                std::vector<std::vector<std::string>> writes;
                // Points into `steps`, which must not change while these are in use. restoring[i]
                // and writes[i] are the same value, and the results are matched by that index.
                std::vector<const UndoStep*> restoring;
                int kept = 0;
                UndoCounts counts;
                // "gone with app" has no branch here: it is not counted as kept and does not make
                // the undo fail. The packages are named once each after the loop.
                for (const auto& step : steps) {
                    const std::string what = describe_subject(step.value.subject);
                    if (step.move == "as before") {
                        ++counts.as_before;
                    } else if (step.move == "restore") {
                        // The dereference holds because plan_undo gives "restore" only to a value
                        // whose `before` is known. The null mark goes along because the text
                        // "null" alone does not tell an unset setting from that text.
                        writes.push_back(restore_words(step.value.subject, *step.value.before, step.value.before_null));
                        restoring.push_back(&step);
                    } else if (step.move == "changed since") {
                        // Kept values make a real undo end as not done, even if every write
                        // succeeds.
                        ++kept;
                        print_line("   ⚠️ " + what + ": изменено после прогона (сейчас " + shown(step.now) +
                                   ", прогон оставил " + shown(left_by_run(step.value)) +
                                   ") — не трогаю");
                    } else if (step.move == "unknown") {
                        ++kept;
                        print_line("   ⚠️ " + what + ": значение до прогона не было прочитано — не трогаю");
                    } else if (step.move == "not written") {
                        ++kept;
                        show_failure(&record, {FailureKind::undo_incomplete,
                                               "   ❌ " + what + ": в отчёте нет записи прогона в это значение "
                                               "(отчёт изменён?) — не трогаю"});
                    } else if (step.move == "not a namespace") {
                        ++kept;
                        show_failure(&record, {FailureKind::undo_incomplete,
                                               "   ❌ " + what + ": «" + step.value.subject.name_space +
                                               "» — не пространство настроек (global, secure, system) — не трогаю"});
                    } else if (step.move == "unreadable") {
                        ++kept;
                        show_failure(&record, {FailureKind::undo_incomplete,
                                               "   ❌ " + what + ": значение сейчас не прочитано — не трогаю; проверьте "
                                               "подключение и повторите --undo"});
                    }
                }
                for (const auto& package : removed) {
                    print_line("   ℹ️ " + package + " удалено после прогона: его значения ушли вместе с ним — "
                               "возвращать нечего");
                }
                // Done only when every value is back or was already as before (a
                // plan is done when it is shown).
                bool ok = plan_only || kept == 0;
                if (plan_only) {
                    for (const auto* step : restoring) {
                        print_line("   ↩ " + describe_subject(step->value.subject) + ": " + shown(step->now) +
                                   " → " + shown(step->value.before));
                    }
                } else {
                    const auto results = run_adb_batch(session, writes);
                    // Each value put back is read again: the unit may not keep it.
                    std::vector<ChangedValue> written;
                    written.reserve(restoring.size());
                    // Copies the values in the order of `restoring`, so that kept_now has the same
                    // indexes as the results.
                    for (const auto* step : restoring) written.push_back(step->value);
                    const auto kept_now = values_now(session, written);
                    for (std::size_t i = 0; i < restoring.size(); ++i) {
                        const auto& value = restoring[i]->value;
                        const std::string change = describe_subject(value.subject) + ": " + shown(restoring[i]->now) +
                                                   " → " + shown(value.before);
                        // A missing result, as after a batch that broke off, counts as not sent.
                        const bool sent = i < results.size() && succeeded(results[i]);
                        // A successful command is not enough: the value read back must equal the
                        // old one. With before "1", a reading of "0" or none at all counts as not
                        // restored, and none is shown as "?".
                        const bool held = sent && i < kept_now.size() && kept_now[i] == value.before;
                        // One value that did not hold makes the whole step fail, but the loop goes
                        // on so that each gets its own line.
                        ok = ok && held;
                        // The conditional yields the counter itself, so exactly one of the two
                        // goes up for each value.
                        ++(held ? counts.restored : counts.not_restored);
                        if (held) {
                            print_line("   ✓ " + change);
                        } else if (!sent) {
                            show_failure(&record, {FailureKind::undo_incomplete, "   ✗ " + change + " (отказ устройства)"});
                        } else {
                            show_failure(&record, {FailureKind::undo_incomplete,
                                                   "   ❌ " + change + ": устройство не сохранило значение (сейчас " +
                                                       shown(i < kept_now.size() ? kept_now[i] : std::nullopt) + ")"});
                        }
                    }
                }
                // A "null" the unit's answer could not tell goes back as not set, and is said so.
                std::vector<std::string> null_unknown;
                for (const auto* step : restoring) {
                    // A value without a mark does not compare equal to `unknown` and is not
                    // listed.
                    if (step->value.before_null == NullMeaning::unknown) null_unknown.push_back(describe_subject(step->value.subject));
                }
                if (!null_unknown.empty()) {
                    print_line("   ℹ️ Читались до прогона как «null» (" + std::to_string(null_unknown.size()) +
                               "): устройство печатает так и незаданное значение, и текст «null», — возвращаются как "
                               "незаданные (settings delete): " + text::join(null_unknown, ", "));
                }
                // A plan sends nothing, so its counter is still 0; the number of values it would
                // restore takes its place, and undo_summary words it as still to be done.
                if (plan_only) counts.restored = static_cast<int>(restoring.size());
                counts.kept = kept;
                print_line(undo_summary(counts, plan_only));
                if (kept > 0) {
                    show_failure(&record, {FailureKind::undo_incomplete,
                                           "   ❌ Не всё возвращено: значения со знаком ⚠️/❌ выше остались как есть — "
                                           "верните их вручную или повторите --undo, когда их можно прочитать."});
                }
                // What no undo puts back: the apps the run installed and the data they made since.
                for (const auto& package : source.installed) {
                    std::string line = "   ℹ️ Не возвращается: приложение " + package;
                    // The command names the unit with -s, so that it reaches this one when several
                    // are connected.
                    line.append(", установленное прогоном, и его данные — если оно не нужно, удалите его вручную: ")
                        .append(adb_command(session.kit.ADB_EXE))
                        .append(" -s ")
                        .append(unit)
                        .append(" uninstall ")
                        .append(package);
                    print_line(line);
                }
                return note_step(record, plan_only ? "undo_plan" : "undo", ok);
            },
            .reads_suite = false,
            .only_reads = plan_only};
}

}  // namespace installer
