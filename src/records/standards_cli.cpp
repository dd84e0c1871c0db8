/*
 * Implements the `standards` subcommand. standardsCommand reads the first word as the action and
 * passes the remaining words to add, list, show or retire. Each action splits its words with
 * splitOptions and checks them, then opens a Store from the station's records settings and makes
 * one register call on it. A malformed command returns 2 with the usage text on err. A store
 * failure or refusal returns 1 with the store's message. Success prints to out and returns 0;
 * today, a yyyy-mm-dd string, is compared as text against due dates to mark overdue standards.
 */
#include "records/standards_cli.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>

#include "records/certificate.h"
#include "records/records_cli.h"
#include "records/settings.h"
#include "records/store.h"

namespace qm7rt::records {

// usage() prints this after "usage: qm7rt-cli ", so its first line reads as a whole command line.
// The help text also states list's tab-separated column order, so it has to change with the output
// in list().
const char* const kStandardsUsage =
    "standards add --name N --serial S --certificate C --calibrated DATE --due DATE --uncertainty STATEMENT --k K\n"
    "              [--resolution R] [--kind KIND]\n"
    "         adds a reference standard to the register: DATE is yyyy-mm-dd; STATEMENT as its certificate states\n"
    "         it, terms joined by +: 0.02%span, 0.01%reading+0.005%span, 2uA; K its coverage factor;\n"
    "         KIND reference (the default) or ammeter\n"
    "standards list [--all]\n"
    "         one standard a line (tab-separated): serial, name, kind, certificate, due date, uncertainty,\n"
    "         k, and \"已过期\" for one past its due date; retired ones (\"已停用\") only with --all\n"
    "standards show SERIAL\n"
    "         every field of a standard, and each row the register holds of it\n"
    "standards retire SERIAL\n"
    "         takes a standard out of use; the register keeps it\n";

namespace {

// The three exit codes standardsCommand can return: success, a store failure or refusal, and a
// malformed command.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Every argument error in this file goes through here. The specific complaint comes first, then
// the full usage text, and the result is always kUsage.
int usage(std::ostream& err, const std::string& what) {
    err << "qm7rt-cli: " << what << "\nusage: qm7rt-cli " << kStandardsUsage;
    return kUsage;
}

// Used for errors found after the arguments were accepted, mostly Store messages that are already
// full sentences, so no usage text follows them.
int failed(std::ostream& err, const std::string& what) {
    err << "qm7rt-cli: " << what << '\n';
    return kFailed;
}

// A number as the user wrote it, whole; none otherwise.
std::optional<double> number(const std::string& text) {
    bool ok = false;
    const double v = QString::fromStdString(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Prints up to 12 significant digits in the shortest form, so 2 prints as "2" and 0.1 as "0.1",
// close to what the user typed.
std::string numberText(double v) { return QString::number(v, 'g', 12).toStdString(); }

// A settings problem is printed as a warning but does not stop the command. The store is still
// built from whatever storeOptionsFor makes of the settings that were read.
Store openStore(const std::string& configDir, std::ostream& err) {
    const RecordsSettings s = readStationRecordsSettings(configDir);
    if (!s.problem.empty()) err << "qm7rt-cli: " << s.problem << '\n';
    return Store(storeOptionsFor(s));
}

// Both strings are yyyy-mm-dd, so text order is date order. A due date one day before today is
// overdue, but the due day itself is not. An empty due date is never overdue.
bool overdue(const Standard& s, const std::string& today) { return !s.due.empty() && s.due < today; }

int add(const std::vector<std::string>& args, const std::string& configDir, UtcMs nowMs, const std::string& station,
        std::ostream& out, std::ostream& err) {
    std::map<std::string, std::string> opt;
    std::vector<std::string> pos;
    std::string error;
    // All seven must be present before any value is parsed, so a missing option is reported ahead
    // of a badly written --k.
    const std::vector<std::string> required{"--name", "--serial", "--certificate", "--calibrated", "--due", "--uncertainty", "--k"};
    std::vector<std::string> known = required;
    known.insert(known.end(), {"--resolution", "--kind"});
    if (!splitOptions(args, known, opt, pos, error, {})) return usage(err, error);
    // Only options are accepted, so a stray word such as a serial without --serial is a usage
    // error.
    if (!pos.empty()) return usage(err, "standards add takes options only, not \"" + pos[0] + "\"");
    for (const std::string& name : required)
        if (!opt.count(name)) return usage(err, "standards add needs " + name);
    Standard s;
    s.name = opt["--name"];
    s.serial = opt["--serial"];
    s.certificate = opt["--certificate"];
    s.calibrated = opt["--calibrated"];
    s.due = opt["--due"];
    s.uncertainty = opt["--uncertainty"];
    // Without --kind the kind is "reference". A value that is given is stored as written; nothing
    // here checks it.
    s.kind = opt.count("--kind") ? opt["--kind"] : "reference";
    // Here --k only has to parse as a finite number. The store judges whether it is above zero and
    // refuses the standard otherwise, which gives exit code 1 rather than 2.
    const auto k = number(opt["--k"]);
    if (!k) return usage(err, "--k needs a number, not \"" + opt["--k"] + "\"");
    s.k = *k;
    // Without --resolution the field keeps the value Standard starts with.
    if (opt.count("--resolution")) {
        const auto r = number(opt["--resolution"]);
        if (!r) return usage(err, "--resolution needs a number, not \"" + opt["--resolution"] + "\"");
        s.resolution = *r;
    }
    Store store = openStore(configDir, err);
    // addStandard checks the dates, the uncertainty statement, k and the resolution, and refuses a
    // serial that is already active. Each of these comes back as a failed Result and exit code 1.
    if (const Result<void> added = store.addStandard(s, nowMs, station); !added) return failed(err, added.message());
    out << "标准器 " << s.serial << " 已加入登记册。\n";
    return kOk;
}

int list(const std::vector<std::string>& args, const std::string& configDir, const std::string& today, std::ostream& out,
         std::ostream& err) {
    std::map<std::string, std::string> opt;
    std::vector<std::string> pos;
    std::string error;
    // Only --all is accepted, and any positional word is refused.
    if (!splitOptions(args, {}, opt, pos, error, {"--all"})) return usage(err, error);
    if (!pos.empty()) return usage(err, "standards list takes no serial");
    Store store = openStore(configDir, err);
    // Each entry is the newest register row of its serial. Passing true also includes serials
    // whose newest row is retired.
    const auto all = store.standards(opt.count("--all") > 0);
    if (!all) return failed(err, all.message());
    for (const RegisterEntry& e : *all) {
        const Standard& s = e.standard;
        out << s.serial << '\t' << s.name << '\t' << s.kind << '\t' << s.certificate << '\t' << s.due << '\t'
            << s.uncertainty << '\t' << numberText(s.k);
        // A retired standard shows only the retired marker, even when its due date has passed.
        if (e.retired) out << "\t已停用";
        else if (overdue(s, today)) out << "\t已过期";
        out << '\n';
    }
    return kOk;
}

int show(const std::vector<std::string>& args, const std::string& configDir, const std::string& today, std::ostream& out,
         std::ostream& err) {
    std::map<std::string, std::string> opt;
    std::vector<std::string> pos;
    std::string error;
    if (!splitOptions(args, {}, opt, pos, error, {})) return usage(err, error);
    // Exactly one positional word, the serial, is required.
    if (pos.size() != 1) return usage(err, "standards show needs one serial");
    Store store = openStore(configDir, err);
    // standardHistory returns rows in seq order and fails when the serial has none. So rows is
    // never empty here, and back() below is defined.
    const auto rows = store.standardHistory(pos[0]);
    if (!rows) return failed(err, rows.message());
    // The newest row is the standard's current state, including whether it is retired.
    const RegisterEntry& now = rows->back();
    const Standard& s = now.standard;
    // A resolution of zero or less is shown as not stated, and an empty uncertainty as not filled
    // in.
    const std::pair<const char*, std::string> fields[] = {
        {"编号", s.serial},
        {"名称", s.name},
        {"类别", s.kind},
        {"证书编号", s.certificate},
        {"校准日期", s.calibrated},
        {"有效期至", s.due + (overdue(s, today) ? "（已过期）" : "")},
        {"不确定度", s.uncertainty.empty() ? "（未填写）" : s.uncertainty},
        {"包含因子 k", numberText(s.k)},
        {"分辨力", s.resolution > 0 ? numberText(s.resolution) : "（未说明）"},
        {"状态", now.retired ? "已停用" : "在用"},
    };
    for (const auto& [label, value] : fields) out << label << "：" << value << '\n';
    out << "登记记录：\n";
    // Lists every row the serial has, oldest first. Each add or retire appended one row, with the
    // time and station that wrote it.
    for (const RegisterEntry& e : *rows)
        out << "  " << utcText(e.atMs) << '\t' << (e.retired ? "停用" : "登记") << '\t' << e.station << '\t'
            << e.standard.certificate << '\t' << e.standard.calibrated << '\t' << e.standard.due << '\t'
            << e.standard.uncertainty << '\n';
    return kOk;
}

int retire(const std::vector<std::string>& args, const std::string& configDir, UtcMs nowMs, const std::string& station,
           std::ostream& out, std::ostream& err) {
    std::map<std::string, std::string> opt;
    std::vector<std::string> pos;
    std::string error;
    if (!splitOptions(args, {}, opt, pos, error, {})) return usage(err, error);
    // Exactly one positional word, the serial, is required.
    if (pos.size() != 1) return usage(err, "standards retire needs one serial");
    Store store = openStore(configDir, err);
    // retireStandard fails for a serial not in the register and for one already retired. Both give
    // exit code 1.
    if (const Result<void> done = store.retireStandard(pos[0], nowMs, station); !done) return failed(err, done.message());
    out << "标准器 " << pos[0] << " 已停用。\n";
    return kOk;
}

}  // namespace

int standardsCommand(const std::vector<std::string>& args, const std::string& configDir, const std::string& today,
                     UtcMs nowMs, const std::string& station, std::ostream& out, std::ostream& err) {
    // Dispatches on the first word. rest holds everything after it, so each action sees only its
    // own words.
    if (args.empty()) return usage(err, "standards needs add, list, show or retire");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "add") return add(rest, configDir, nowMs, station, out, err);
    if (args[0] == "list") return list(rest, configDir, today, out, err);
    if (args[0] == "show") return show(rest, configDir, today, out, err);
    if (args[0] == "retire") return retire(rest, configDir, nowMs, station, out, err);
    return usage(err, "unknown standards command " + args[0]);
}

}  // namespace qm7rt::records
