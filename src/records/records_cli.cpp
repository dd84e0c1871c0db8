#include "records/records_cli.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <map>
#include <ostream>

#include "records/certificate.h"
#include "records/settings.h"
#include "records/store.h"

namespace qm7rt::records {

const char* const kRecordsUsage =
    "records list [--id N] [--serial S] [--since DATE] [--until DATE] [--result pass|fail|none|changed] [--limit N]\n"
    "         lists calibration records, newest first, one a line (tab-separated): uuid, start (UTC),\n"
    "         board ID, serial number, result, as-found and as-left results, operator, station, and\n"
    "         \"waiting\" for a record not yet in the store; DATE is yyyy-mm-dd or yyyy-mm-ddThh:mm[:ss], UTC\n"
    "records show RECORD\n"
    "         prints a record (RECORD: its uuid, or the start of it when that names one record)\n"
    "records export RECORD [--pdf FILE] [--csv FILE]\n"
    "         writes the record's certificate as PDF and/or CSV\n";

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

std::optional<UtcMs> parseDate(const std::string& text) {
    const QString t = QString::fromStdString(text);
    for (const char* format : {"yyyy-MM-dd", "yyyy-MM-ddTHH:mm", "yyyy-MM-ddTHH:mm:ss"}) {
        QDateTime d = QDateTime::fromString(t, format);
        if (!d.isValid()) continue;
        d.setTimeZone(QTimeZone::utc());
        return d.toMSecsSinceEpoch();
    }
    return std::nullopt;
}

bool parseInt(const std::string& s, int64_t& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

// --name VALUE or --name=VALUE, anywhere; the rest stays positional.
bool splitOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                  std::map<std::string, std::string>& options, std::vector<std::string>& positional,
                  std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            positional.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        if (const size_t eq = a.find('='); eq != std::string::npos) name = a.substr(0, eq), value = a.substr(eq + 1), hasValue = true;
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown option " + a;
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (options.count(name)) {
            error = name + " given twice";
            return false;
        }
        options[name] = value;
    }
    return true;
}

int usage(std::ostream& err, const std::string& what) {
    err << "qm7rt-cli: " << what << "\nusage: qm7rt-cli " << kRecordsUsage;
    return kUsage;
}

Store openStore(const std::string& configDir, std::ostream& err) {
    const RecordsSettings s = readStationRecordsSettings(configDir);
    if (!s.problem.empty()) err << "qm7rt-cli: " << s.problem << '\n';
    return Store(storeOptionsFor(s));
}

int list(const std::vector<std::string>& args, const std::string& configDir, std::ostream& out, std::ostream& err) {
    std::map<std::string, std::string> opt;
    std::vector<std::string> pos;
    std::string error;
    if (!splitOptions(args, {"--id", "--serial", "--since", "--until", "--result", "--limit"}, opt, pos, error))
        return usage(err, error);
    if (!pos.empty()) return usage(err, "records list takes no record");
    Filter f;
    int64_t n = 0;
    if (opt.count("--id")) {
        if (!parseInt(opt["--id"], n)) return usage(err, "--id needs a whole number, not \"" + opt["--id"] + "\"");
        f.boardId = n;
    }
    if (opt.count("--serial")) f.serial = opt["--serial"];
    for (const char* name : {"--since", "--until"}) {
        if (!opt.count(name)) continue;
        const auto d = parseDate(opt[name]);
        if (!d) return usage(err, std::string(name) + " needs yyyy-mm-dd or yyyy-mm-ddThh:mm[:ss], not \"" + opt[name] + "\"");
        (std::string(name) == "--since" ? f.since : f.until) = *d;
    }
    if (opt.count("--result")) {
        f.verdict = verdictFromName(opt["--result"]);
        if (!f.verdict) return usage(err, "--result is pass, fail, none or changed, not \"" + opt["--result"] + "\"");
    }
    if (opt.count("--limit")) {
        if (!parseInt(opt["--limit"], n) || n < 1 || n > 1'000'000'000) return usage(err, "--limit needs a count from 1");
        f.limit = static_cast<int>(n);
    }
    Store store = openStore(configDir, err);
    error.clear();
    const auto rows = store.list(f, &error);
    if (!error.empty()) err << "qm7rt-cli: " << error << '\n';
    for (const Summary& s : rows) {
        out << s.uuid << '\t' << utcText(s.startedMs) << '\t' << s.boardId << '\t' << s.serial << '\t'
            << verdictName(s.verdict) << '\t' << verdictName(s.asFound) << '\t' << verdictName(s.asLeft) << '\t'
            << s.operatorName << '\t' << s.station;
        if (s.waiting) out << "\twaiting";
        out << '\n';
    }
    return error.empty() ? kOk : kFailed;
}

int showOrExport(bool exporting, const std::vector<std::string>& args, const std::string& configDir, std::ostream& out,
                 std::ostream& err) {
    std::map<std::string, std::string> opt;
    std::vector<std::string> pos;
    std::string error;
    const std::vector<std::string> known = exporting ? std::vector<std::string>{"--pdf", "--csv"} : std::vector<std::string>{};
    if (!splitOptions(args, known, opt, pos, error)) return usage(err, error);
    const char* verb = exporting ? "records export" : "records show";
    if (pos.size() != 1) return usage(err, std::string(verb) + " needs one record");
    if (exporting && opt.empty()) return usage(err, "records export needs --pdf FILE or --csv FILE");
    Store store = openStore(configDir, err);
    const auto r = store.load(pos[0], &error);
    if (!r) {
        err << "qm7rt-cli: " << error << '\n';
        return kFailed;
    }
    if (!exporting) {
        out << plainText(*r);
        return kOk;
    }
    int result = kOk;
    if (opt.count("--pdf") && !writePdf(*r, opt["--pdf"], &error)) {
        err << "qm7rt-cli: cannot write " << opt["--pdf"] << ": " << error << '\n';
        result = kFailed;
    }
    if (opt.count("--csv") && !writeCsv(*r, opt["--csv"], &error)) {
        err << "qm7rt-cli: cannot write " << opt["--csv"] << ": " << error << '\n';
        result = kFailed;
    }
    return result;
}

}  // namespace

int recordsCommand(const std::vector<std::string>& args, const std::string& configDir, std::ostream& out,
                   std::ostream& err) {
    if (args.empty()) return usage(err, "records needs list, show or export");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "list") return list(rest, configDir, out, err);
    if (args[0] == "show") return showOrExport(false, rest, configDir, out, err);
    if (args[0] == "export") return showOrExport(true, rest, configDir, out, err);
    return usage(err, "unknown records command " + args[0]);
}

}  // namespace qm7rt::records
