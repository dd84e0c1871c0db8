/*
 * Runs the "records" subcommands of qm7rt-cli: recordsCommand picks list, show, export or
 * setup-server by the first word and passes on the rest. For list, show and export, the arguments
 * are split by splitOptions and checked before the store is opened. Exit codes are 0 for success,
 * 1 when the store, a write or the seal check fails, and 2 for usage mistakes; a usage mistake
 * also prints the usage text to err. list streams summaries from Store::each, show and export load
 * a record together with its seal, and setup-server hands the server settings and the stations'
 * role to setUpServer.
 */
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
    "records list [--id N] [--serial S] [--since DATE] [--until DATE] [--result pass|fail|conditional|none|changed] [--limit N | --all]\n"
    "         lists calibration records, newest first, one a line (tab-separated): uuid, start (UTC),\n"
    "         board ID, serial number, result, as-found and as-left results, operator, station, and\n"
    "         \"waiting\" for a record not yet in the store; DATE is yyyy-mm-dd or yyyy-mm-ddThh:mm[:ss], UTC;\n"
    "         the newest 100 unless --limit or --all says otherwise\n"
    "records show RECORD\n"
    "         prints a record (RECORD: its uuid, or the start of it when that names one record)\n"
    "records export RECORD [--pdf FILE] [--csv FILE]\n"
    "         writes the record's certificate as PDF and/or CSV\n"
    "records setup-server --owner ROLE --stations ROLE [--host HOST[:PORT]] [--database DB]\n"
    "         brings the server's records schema up as its owner and lets the stations' role read and\n"
    "         add records only; the server of station.ini unless --host and --database name another\n";

namespace {

// kUsage is kept apart from kFailed so scripts can tell a mistyped command from a store or write
// failure.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;
constexpr int kDefaultListLimit = 100;

// The three formats are tried in order, and the first valid one wins. The result is relabelled as
// UTC with its fields unchanged, so a bare day means 00:00 UTC of that day whatever the local
// zone.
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

// from_chars takes an optional leading '-' but no '+' or spaces. The whole text must be used up,
// so "12x" fails at the x. A value too large for int64 fails through ec.
bool parseInt(const std::string& s, int64_t& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

// Returns kUsage, so each caller can write "return usage(...)".
int usage(std::ostream& err, const std::string& what) {
    err << "qm7rt-cli: " << what << "\nusage: qm7rt-cli " << kRecordsUsage;
    return kUsage;
}

// A problem in the station settings is reported but does not stop the command. The store opens
// with whatever options storeOptionsFor makes of the settings that were read.
Store openStore(const std::string& configDir, std::ostream& err) {
    const RecordsSettings s = readStationRecordsSettings(configDir);
    if (!s.problem.empty()) err << "qm7rt-cli: " << s.problem << '\n';
    return Store(storeOptionsFor(s));
}

int list(const std::vector<std::string>& args, const std::string& configDir, std::ostream& out, std::ostream& err) {
    std::map<std::string, std::string> opt;
    std::vector<std::string> pos;
    std::string error;
    // --all is the only flag, meaning an option that takes no value.
    if (!splitOptions(args, {"--id", "--serial", "--since", "--until", "--result", "--limit"}, opt, pos, error, {"--all"}))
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
        if (!f.verdict) return usage(err, "--result is pass, fail, conditional, none or changed, not \"" + opt["--result"] + "\"");
    }
    if (opt.count("--limit") && opt.count("--all")) return usage(err, "--limit and --all do not go together");
    // A limit of 0 stands for --all. The check after listing uses that 0 to skip the "more" hint.
    f.limit = opt.count("--all") ? 0 : kDefaultListLimit;
    if (opt.count("--limit")) {
        // The upper bound keeps the cast to int below from overflowing.
        if (!parseInt(opt["--limit"], n) || n < 1 || n > 1'000'000'000) return usage(err, "--limit needs a count from 1");
        f.limit = static_cast<int>(n);
    }
    Store store = openStore(configDir, err);
    // Cleared so that only an error reported by store.each counts after listing.
    error.clear();
    int64_t listed = 0;
    // Line by line as the store gives them: a million records are never held at once.
    store.each(
        f,
        [&](const Summary& s) {
            out << s.uuid << '\t' << utcText(s.startedMs) << '\t' << s.boardId << '\t' << s.serial << '\t'
                << verdictName(s.verdict) << '\t' << verdictName(s.asFound) << '\t' << verdictName(s.asLeft) << '\t'
                << s.operatorName << '\t' << s.station;
            if (s.waiting) out << "\twaiting";
            out << '\n';
            ++listed;
        },
        &error);
    if (!error.empty()) {
        err << "qm7rt-cli: " << error << '\n';
        return kFailed;
    }
    // Exactly limit lines may mean more records exist, so a count is asked for only then. For
    // example, with a limit of 100, 100 listed and a count of 250, the hint says 150 more. If the
    // count fails, the hint only says more may follow.
    if (f.limit > 0 && listed == f.limit) {
        // Flushed first so the listed lines are out before the hint appears on err.
        out.flush();
        const Result<int64_t> all = store.count(f);
        if (!all)
            err << "qm7rt-cli: the newest " << listed << " records listed; more may follow (--limit N or --all)\n";
        else if (*all > listed)
            err << "qm7rt-cli: the newest " << listed << " records listed, " << (*all - listed)
                << " more (--limit N or --all)\n";
    }
    return kOk;
}

int showOrExport(bool exporting, const std::vector<std::string>& args, const std::string& configDir, std::ostream& out,
                 std::ostream& err) {
    std::map<std::string, std::string> opt;
    std::vector<std::string> pos;
    std::string error;
    // show accepts no options, so any "--" argument is an unknown option for it.
    const std::vector<std::string> known = exporting ? std::vector<std::string>{"--pdf", "--csv"} : std::vector<std::string>{};
    if (!splitOptions(args, known, opt, pos, error)) return usage(err, error);
    const char* verb = exporting ? "records export" : "records show";
    if (pos.size() != 1) return usage(err, std::string(verb) + " needs one record");
    if (exporting && opt.empty()) return usage(err, "records export needs --pdf FILE or --csv FILE");
    Store store = openStore(configDir, err);
    // The store takes the uuid or a prefix that names one record. Its failure message is printed
    // as it is.
    const auto l = store.loadSealed(pos[0]);
    if (!l) {
        err << "qm7rt-cli: " << l.message() << '\n';
        return kFailed;
    }
    const Record& r = l->record;
    const bool altered = l->seal == Seal::Altered;
    if (!exporting) {
        // What the store holds now, so that it can be looked at; the exit says it is not the record stored.
        out << plainText(r, l->seal);
        if (altered) err << "qm7rt-cli: " << alteredMessage(r.uuid, l->storedHash, l->contentHash) << '\n';
        return altered ? kFailed : kOk;
    }
    // No certificate for what the record no longer is.
    if (altered) {
        err << "qm7rt-cli: " << alteredMessage(r.uuid, l->storedHash, l->contentHash) << " 没有导出证书。\n";
        return kFailed;
    }
    int result = kOk;
    // Each requested format is written, and a failure of one does not stop the other. The exit is
    // 1 if either write failed.
    for (const auto& [option, write] : {std::pair{"--pdf", &writePdf}, std::pair{"--csv", &writeCsv}}) {
        if (!opt.count(option)) continue;
        if (const Result<void> written = write(r, opt[option], l->seal); !written) {
            err << "qm7rt-cli: cannot write " << opt[option] << ": " << written.message() << '\n';
            result = kFailed;
        }
    }
    return result;
}

int setupServer(const std::vector<std::string>& args, const std::string& configDir, std::ostream& out,
                std::ostream& err) {
    std::map<std::string, std::string> opt;
    std::vector<std::string> pos;
    std::string error;
    if (!splitOptions(args, {"--owner", "--stations", "--host", "--database"}, opt, pos, error)) return usage(err, error);
    if (!pos.empty()) return usage(err, "records setup-server takes no record");
    if (!opt.count("--owner") || !opt.count("--stations")) return usage(err, "records setup-server needs --owner ROLE and --stations ROLE");
    std::optional<ServerSettings> server;
    // An explicit server needs both --host and --database. Otherwise the whole server comes from
    // station.ini.
    if (opt.count("--host") || opt.count("--database")) {
        if (!opt.count("--host") || !opt.count("--database"))
            return usage(err, "--host and --database go together");
        server = parseServerHost(opt["--host"]);
        if (!server) return usage(err, "--host needs HOST, HOST:PORT or a socket folder, not \"" + opt["--host"] + "\"");
        // Set after parsing, because the host text carries no database.
        server->database = opt["--database"];
    } else {
        const RecordsSettings s = readStationRecordsSettings(configDir);
        if (!s.problem.empty()) err << "qm7rt-cli: " << s.problem << '\n';
        if (!s.server) return usage(err, "no server in station.ini: give --host and --database");
        server = s.server;
    }
    // Whatever user the settings named is replaced by the owner role, so the schema is set up as
    // its owner.
    server->user = opt["--owner"];
    const ServerSetup done = setUpServer(*server, opt["--stations"]);
    (done.ok ? out : err) << (done.ok ? "" : "qm7rt-cli: ") << done.message << '\n';
    return done.ok ? kOk : kFailed;
}

}  // namespace

int recordsCommand(const std::vector<std::string>& args, const std::string& configDir, std::ostream& out,
                   std::ostream& err) {
    if (args.empty()) return usage(err, "records needs list, show, export or setup-server");
    // The subcommand word is dropped, so each handler sees only its own arguments.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "list") return list(rest, configDir, out, err);
    if (args[0] == "show") return showOrExport(false, rest, configDir, out, err);
    if (args[0] == "export") return showOrExport(true, rest, configDir, out, err);
    if (args[0] == "setup-server") return setupServer(rest, configDir, out, err);
    return usage(err, "unknown records command " + args[0]);
}

// --name VALUE or --name=VALUE, anywhere, and the flags (no value) given;
// the rest stays positional.
bool splitOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                  std::map<std::string, std::string>& options, std::vector<std::string>& positional,
                  std::string& error, const std::vector<std::string>& flags) {
    // A name without '=' takes the next argument as its value even when that argument starts with
    // "--", so "--serial --id" sets serial to "--id". Flags are checked before the known names.
    // Any argument not starting with "--" stays positional wherever it stands.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            positional.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        // The split is at the first '=', so a value may itself contain '='. "--name=" gives an
        // empty value that still counts as given.
        if (const size_t eq = a.find('='); eq != std::string::npos) name = a.substr(0, eq), value = a.substr(eq + 1), hasValue = true;
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            if (hasValue) {
                error = name + " takes no value";
                return false;
            }
            if (options.count(name)) {
                error = name + " given twice";
                return false;
            }
            options[name] = "";
            continue;
        }
        // The message repeats the whole argument, including any "=value".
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

}  // namespace qm7rt::records
