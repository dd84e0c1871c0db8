/*
 * Picks the standards a verification run is measured with from the register. The reference is the
 * entry whose serial matches the chosen one. The meter is the serial named in the setup, or else
 * the register's sole ammeter. Each picked standard goes through use: a standard within its due
 * day passes. An overdue one is refused as Invalid when the setup has no overdue reason; otherwise
 * it passes with the reason kept on its record and a line appended to the note. The first refusal
 * ends the run. A meter serial absent from the register only adds a note.
 */
#include "verify/standard_choice.h"

#include "verify/plan.h"

namespace qm7rt::verify {

namespace {

// One day in milliseconds; pastDue adds it to the parsed due value so that the whole due day still
// counts as valid.
constexpr records::UtcMs kDayMs = 86400000;

// Linear search by serial; with duplicate serials the earlier entry wins, and null means no entry
// has that serial.
const records::RegisterEntry* entryOf(const std::vector<records::RegisterEntry>& reg, const std::string& serial) {
    for (const records::RegisterEntry& e : reg)
        if (e.standard.serial == serial) return &e;
    return nullptr;
}

// Gives a serial only when exactly one entry has the ammeter kind; none, or two or more, give "",
// which standardsForRun treats as no meter at all.
std::string onlyAmmeter(const std::vector<records::RegisterEntry>& reg) {
    std::string serial;
    int found = 0;
    for (const records::RegisterEntry& e : reg)
        if (e.standard.kind == kAmmeterKind) serial = e.standard.serial, ++found;
    return found == 1 ? serial : "";
}

// The standard in its role, or why a run cannot use it.
Result<records::StandardUsed> use(const records::Standard& s, records::StandardUsed::Role role, const Setup& setup,
                                  records::UtcMs nowMs, std::string& note) {
    records::StandardUsed u{role, s, {}};
    if (!pastDue(s, nowMs)) return u;
    const std::string who = "标准器 " + s.name + "（编号 " + s.serial + "）";
    if (setup.overdueReason.empty())
        return Failure{FailureKind::Invalid, who + "的校准有效期至 " + s.due +
                                                 "，已过期，不能用于校验。请换用有效期内的标准器；确需使用时，在 station.ini 的 "
                                                 "[records] 中写 allow_overdue_standard=原因。"};
    // The reason goes on the used record as well as into the note, so the stored result shows why
    // an overdue standard was accepted.
    u.overdueReason = setup.overdueReason;
    note += who + "已过期（有效期至 " + s.due + "），按设置仍然使用：" + setup.overdueReason + "。";
    return u;
}

}  // namespace

std::string standardItem(const records::RegisterEntry& e) { return e.standard.serial + "  " + e.standard.name; }

bool pastDue(const records::Standard& s, records::UtcMs nowMs) {
    // A due that parseDay cannot read has no value and so is never past due.
    const auto due = parseDay(s.due);
    return due && nowMs >= *due + kDayMs;
}

Result<RunStandards> standardsForRun(const std::vector<records::RegisterEntry>& reg, const std::string& reference,
                                     const Setup& setup, records::UtcMs nowMs) {
    RunStandards out;
    // With an empty register the reference step is skipped, so the result then holds at most a
    // meter and no reference at all.
    if (!reg.empty()) {
        const records::RegisterEntry* e = entryOf(reg, reference);
        if (!e) return Failure{FailureKind::Invalid, kMsgChooseStandard};
        auto u = use(e->standard, records::StandardUsed::Role::Reference, setup, nowMs, out.note);
        if (!u) return u.failure();
        out.used.push_back(*u);
    }
    // Without a setting, the register's only ammeter is the tool's.
    const std::string meter = setup.meterStandard.empty() ? onlyAmmeter(reg) : setup.meterStandard;
    if (!meter.empty()) {
        if (const records::RegisterEntry* m = entryOf(reg, meter)) {
            auto u = use(m->standard, records::StandardUsed::Role::Meter, setup, nowMs, out.note);
            if (!u) return u.failure();
            out.used.push_back(*u);
        } else {
            // An unregistered meter does not stop the run; it only warns through the note that the
            // output's uncertainty cannot be computed.
            out.note += "电流表的标准 " + meter + " 不在标准器登记表中，输出的不确定度无法计算。";
        }
    }
    return out;
}

}  // namespace qm7rt::verify
