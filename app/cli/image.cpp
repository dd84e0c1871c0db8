/*
 * Parses the image command's own arguments and reads, writes, compares or prints parameter-set
 * files. Reading, writing and diffing against the board each build a Headless station and click
 * its read-all or write-all button, so the window's own checks and questions apply. Whether it
 * worked is judged afterwards from the station's state (board.lastRead, sets.saved, sets.verify)
 * and from the last message box text. A write reads the file and the board, loads the file into
 * the station's values, lists the pending changes and writes them only with --yes. Callers test
 * isImageCommand before calling imageCommand.
 */
#include "image.h"

#include <QCoreApplication>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "codec/hex.h"
#include "exit_code.h"
#include "link/real_clock.h"
#include "option_value.h"
#include "platform/qt_serial_port.h"
#include "protocol/kw21_protocol.h"
#include "session/session.h"
#include "sets/set_file.h"
#include "sets/set_ops.h"
#include "station/station.h"
#include "station_options.h"

namespace qm7rt::cli {

const char* const kImageUsage =
    "image    the board's parameters as parameter-set files (JSON):\n"
    "         --port P image read FILE      reads the board whole and saves it to FILE\n"
    "         --port P image write FILE [--classes LIST] [--next-id N] [--other-type]\n"
    "                  [--dry-run | --yes]\n"
    "                  reads the board, loads FILE's classes (LIST: configuration, sensor,\n"
    "                  board, identity or all; configuration by default), gives the board ID N,\n"
    "                  prints what a write-all would change and, with --yes only, writes it\n"
    "                  all, has the board save it and reads it back; a FILE of another product\n"
    "                  type than the board's only with --other-type; exit 0 written and read\n"
    "                  back alike, 1 refused, not written or not taken, 3 nothing to change\n"
    "         image diff A B                each parameter that differs, side by side; with\n"
    "                  --port P and --board instead of B: the file against the board;\n"
    "                  exit 0 alike, 1 different\n"
    "         image show FILE               the file's header and every parameter\n"
    "         a file that cannot be read or is refused: the reason on standard error, exit 1\n"
    "         (image diff: 2)\n";

namespace {

// The version asked after an image read, for the file's header.
constexpr int kImageVersionMs = 500;

// Every argument is collected here first; each verb then refuses the options that do not belong to
// it.
struct ImageArgs {
    std::vector<std::string> ports;
    // words[0] is the verb and words[1] the first file; only the first "image" is dropped, so a
    // later "image" stays a word.
    std::vector<std::string> words;  // after "image"
    std::optional<std::string> classes;
    std::optional<int32_t> nextId;
    bool dryRun = false;
    bool yes = false;
    bool board = false;
    bool otherType = false;
};

int usage(const std::string& what) {
    std::cerr << "qm7rt-cli: " << what << "\nusage: qm7rt-cli " << kImageUsage;
    return kExitUsage;
}

// Options may stand before or after "image"; anything not starting with "--" (a lone "-" or "-x"
// too) is a word.
bool parse(int argc, char** argv, ImageArgs& a, std::string& error) {
    bool seenImage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (seenImage)
                a.words.push_back(arg);
            else if (arg == "image")
                seenImage = true;
            else
                a.words.push_back(arg);
            continue;
        }
        Option option = splitOption(arg);
        const std::string& name = option.name;
        const std::string& value = option.value;
        // The four flags carry no value, so a "--yes=..." form is refused rather than ignored.
        if (name == "--dry-run" || name == "--yes" || name == "--board" || name == "--other-type") {
            if (option.hasValue) {
                error = name + " takes no value";
                return false;
            }
            (name == "--yes" ? a.yes : name == "--dry-run" ? a.dryRun : name == "--board" ? a.board : a.otherType) =
                true;
            continue;
        }
        if (name != "--port" && name != "--classes" && name != "--next-id") {
            error = "unknown option " + arg;
            return false;
        }
        // name and value are references into option, so value holds what takeValue filled in.
        if (!takeValue(argc, argv, i, option, error)) return false;
        if (name == "--port") {
            a.ports.push_back(value);
        } else if (name == "--classes") {
            a.classes = value;
        } else {
            int32_t id = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), id);
            // The whole text must parse: "12x" stops at the x and "99999999999" is out of range,
            // so both are refused, while "-5" is taken.
            if (value.empty() || ec != std::errc() || p != value.data() + value.size()) {
                error = "--next-id needs a whole number from -2147483648 to 2147483647, not \"" + value + "\"";
                return false;
            }
            a.nextId = id;
        }
    }
    return true;
}

// Standard error's message box, keeping the last text it showed: why an
// operation stopped, where the message panel holds only its last step.
class KeptMessageBox : public StreamMessageBox {
public:
    using StreamMessageBox::StreamMessageBox;
    // Remembers each text before showing it, so writeAllSaying can give the message that stopped a
    // write-all.
    void show(const std::string& text) override {
        last = text;
        StreamMessageBox::show(text);
    }
    std::string last;
};

// A station without a window on the one port; its message boxes on standard error.
struct Headless {
    // station is declared after port, clock and msgbox, so it is built after the objects it is
    // handed; the port name is set after startUp, and nothing is opened here.
    explicit Headless(const std::string& portName) : station(port, clock, msgbox, stationOptionsHere({})) {
        station.startUp();
        port.setPortName(portName);
    }
    // Read-all as the button runs it; false when the board was not read whole.
    bool readBoard() {
        // The click runs inside userEvent as a user's would, and success is judged afterwards by
        // whether lastRead was filled.
        station.userEvent([this] { station.form.Command_read_all.click(); });
        if (!station.board.lastRead) {
            std::cerr << "qm7rt-cli: the board was not read: " << station.form.status() << '\n';
            return false;
        }
        return true;
    }

    QtSerialPort port;
    RealClock clock;
    KeptMessageBox msgbox{std::cerr};
    Station station;
};

std::optional<sets::ParameterSet> readFile(const std::string& path) {
    const sets::ReadResult r = sets::readSetFile(path);
    if (!r) {
        std::cerr << "qm7rt-cli: " << r.message() << '\n';
        return std::nullopt;
    }
    // Notes are only printed; the set is still returned and used.
    for (const std::string& note : r->notes) std::cerr << "qm7rt-cli: " << path << ": " << note << '\n';
    return r->set;
}

// Display width on a terminal: CJK characters take two columns.
size_t columns(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // UTF-8 continuation bytes (10xxxxxx) add nothing; lead bytes from 0xE0 up (3- and 4-byte
        // characters) count 2, so "é" (C3 A9) is 1 column and "日" (E6 97 A5) is 2.
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xE0 ? 2 : 1;
    }
    return n;
}

std::string padded(const std::string& s, size_t width) {
    const size_t w = columns(s);
    // At least one space is added even when s is already as wide as width, so columns never run
    // together: padded("abc", 5) is "abc  ", and padded("abcdef", 5) is "abcdef ".
    return s + std::string(w < width ? width - w : 1, ' ');
}

void printSideBySide(const std::vector<sets::Change>& changes, const std::string& a, const std::string& b) {
    // The name column is at least 10 wide and measured in bytes; the first value column is
    // measured in display columns and must also fit its header a.
    size_t nameW = 10, aW = columns(a);
    for (const auto& c : changes) {
        nameW = std::max(nameW, c.entry->name.size());
        aW = std::max(aW, columns(c.before));
    }
    // The header row is blank over the names, then the two sources' names.
    std::cout << padded("", nameW + 2) << padded(a, aW + 2) << b << '\n';
    for (const auto& c : changes)
        std::cout << padded(std::string(c.entry->name), nameW + 2) << padded(c.before, aW + 2) << c.after << "  ("
                  << c.entry->label << ")\n";
}

int imageRead(const ImageArgs& a) {
    if (a.ports.size() != 1) return usage("image read needs exactly one --port");
    if (a.words.size() != 2) return usage("image read needs one file");
    if (a.classes || a.nextId || a.yes || a.dryRun || a.board || a.otherType)
        return usage("image read takes no other options");
    Headless h(a.ports.front());
    if (!h.readBoard()) return kExitFailed;
    auto set = sets::boardSet(h.station.ctx);
    // Asked here, after the read: the window's scan asks it on connecting.
    const Result<std::string> version = h.station.link.ask(tool::kVersion, {}, kImageVersionMs);
    if (version) set->toolVersion = *version;
    if (const Result<void> written = sets::writeSetFile(a.words[1], *set); !written) {
        std::cerr << "qm7rt-cli: " << written.message() << '\n';
        return kExitFailed;
    }
    std::cout << "saved " << a.words[1] << ": board ID " << sets::boardId(set->bytes) << ", "
              << sets::typeText(set->bytes) << '\n';
    return kExitOk;
}

// Write-all as the window's button runs it; when it did not write, why: the
// message that stopped it, else its last status.
bool writeAllSaying(Headless& h) {
    Station& st = h.station;
    // Cleared first, so a message from an earlier step is not reported as this write's reason.
    h.msgbox.last.clear();
    st.userEvent([&] { st.form.Command_write_all.click(); });
    if (st.sets.saved) return true;
    std::string why = h.msgbox.last.empty() ? st.form.status() : h.msgbox.last;
    // Newlines are replaced so the reason stays on one stderr line.
    std::replace(why.begin(), why.end(), '\n', ' ');
    std::cerr << "qm7rt-cli: not written: " << why << '\n';
    return false;
}

// The options of image write that cannot go together; the classes asked for.
std::optional<int> writeArgsRefused(const ImageArgs& a, sets::Classes& classes) {
    // Returns the usage exit code when refused; classes keeps the value it was built with unless
    // --classes is given and parses.
    if (a.ports.size() != 1) return usage("image write needs exactly one --port");
    if (a.words.size() != 2) return usage("image write needs one file");
    if (a.yes && a.dryRun) return usage("--yes and --dry-run exclude each other");
    if (a.board) return usage("--board belongs to image diff");
    if (a.classes) {
        std::string why;
        const auto parsed = sets::parseClasses(*a.classes, &why);
        if (!parsed) return usage("--classes: " + why);
        classes = *parsed;
    }
    return std::nullopt;
}

// What the load would change, said; written and read back only with --yes.
int writeChanges(Headless& h, const ImageArgs& a, const sets::Classes& classes) {
    Station& st = h.station;
    const auto changes = sets::pendingChanges(st.ctx);
    // lastRead is set here, because imageWrite only calls this after readBoard succeeded.
    const std::string board = "board ID " + std::to_string(sets::boardId(*st.board.lastRead));
    if (changes.empty()) {
        std::cout << board << ": nothing to change\n";
        return kExitNothingToDo;
    }
    std::cout << board << ": " << changes.size() << (changes.size() == 1 ? " change" : " changes") << " ("
              << sets::classesText(classes) << (a.nextId ? ", ID" : "") << ")\n";
    for (const auto& c : changes) std::cout << "  " << sets::changeLine(c) << '\n';
    // Without --yes the exit is 1 even for --dry-run; only the hint to give --yes is left out.
    if (!a.yes) {
        std::cerr << "qm7rt-cli: not written" << (a.dryRun ? "" : ": give --yes to write") << '\n';
        return kExitFailed;
    }
    // --yes is the answer to the question the window asks.
    st.sets.confirmWriteAll = false;
    if (!writeAllSaying(h)) return kExitFailed;
    // With verify_after_write off, a saved write is success without any read-back; otherwise only
    // a Passed verify gives 0.
    if (!st.sets.verifyAfterWrite) {
        std::cout << "written and saved (not read back: verify_after_write is off)\n";
        return kExitOk;
    }
    if (st.sets.verify != sets::SetsState::Verify::Passed) return kExitFailed;
    std::cout << "written, saved and read back alike\n";
    return kExitOk;
}

int imageWrite(const ImageArgs& a) {
    sets::Classes classes;
    // Arguments and the file are checked before the port is touched, so a bad file never reaches
    // the board.
    if (const auto refused = writeArgsRefused(a, classes)) return *refused;
    const auto set = readFile(a.words[1]);
    if (!set) return kExitFailed;

    Headless h(a.ports.front());
    if (!h.readBoard()) return kExitFailed;
    Station& st = h.station;
    const auto writeAll = [&h] { return writeAllSaying(h); };
    // The product type is compared before loading; answerNext(true) queues a yes for the question
    // the window asks during the load.
    if (sets::ofAnotherType(*st.board.lastRead, set->bytes)) {
        if (!a.otherType) {
            std::cerr << "qm7rt-cli: not written: " << a.words[1] << " is of a " << sets::typeText(set->bytes)
                      << " board, the board on the tool is " << sets::typeText(*st.board.lastRead)
                      << "; give --other-type to load it all the same\n";
            return kExitFailed;
        }
        // --other-type is the answer to the question the window asks.
        st.ctx.msgbox.answerNext(true);
    }
    bool loaded = false;
    st.userEvent([&] {
        loaded = sets::loadSet(st.ctx, st.sets, *set, classes);
        // The new ID goes into the board ID field as text, inside the same user event as the load,
        // so pending changes include it.
        if (loaded && a.nextId) st.values.setText(params::Id::BoardId, std::to_string(*a.nextId));
    });
    if (!loaded) return kExitFailed;
    // When the values cannot all be turned into board bytes, write-all is run with its question
    // off just to have it name the values it refuses; the exit is 1 either way.
    if (!sets::windowBytes(st.values, *st.board.lastRead)) {
        // Write-all names the values it refuses.
        st.sets.confirmWriteAll = false;
        writeAll();
        return kExitFailed;
    }
    return writeChanges(h, a, classes);
}

int imageDiff(const ImageArgs& a) {
    // A file that cannot be read, or a board that cannot be read, gives 2 here rather than 1.
    if (a.classes || a.nextId || a.yes || a.dryRun || a.otherType) return usage("image diff takes no such options");
    if (a.board ? a.words.size() != 2 : a.words.size() != 3) return usage("image diff needs two files, or one and --board");
    if (a.board && a.ports.size() != 1) return usage("image diff --board needs exactly one --port");
    const auto first = readFile(a.words[1]);
    if (!first) return kExitUsage;
    std::optional<sets::ParameterSet> second;
    std::string secondName;
    if (a.board) {
        Headless h(a.ports.front());
        if (!h.readBoard()) return kExitUsage;
        second = sets::boardSet(h.station.ctx);
        secondName = "board ID " + std::to_string(sets::boardId(second->bytes));
    } else {
        second = readFile(a.words[2]);
        if (!second) return kExitUsage;
        secondName = a.words[2];
    }
    // first is the "before" side, so the left value column is A and the right one is B or the
    // board.
    const auto changes = sets::difference(first->bytes, second->bytes);
    if (changes.empty()) {
        std::cout << "alike\n";
        return kExitOk;
    }
    printSideBySide(changes, a.words[1], secondName);
    std::cout << changes.size() << (changes.size() == 1 ? " parameter differs\n" : " parameters differ\n");
    return kExitFailed;
}

int imageShow(const ImageArgs& a) {
    if (a.words.size() != 2) return usage("image show needs one file");
    if (a.classes || a.nextId || a.yes || a.dryRun || a.board || a.otherType || !a.ports.empty())
        return usage("image show takes no options");
    const auto set = readFile(a.words[1]);
    if (!set) return kExitFailed;
    std::cout << "board map " << set->boardMapVersion << ", board ID " << sets::boardId(set->bytes) << ", "
              << sets::typeText(set->bytes) << '\n'
              << "date " << set->date << ", tool " << (set->toolVersion.empty() ? "unknown" : set->toolVersion)
              << ", software " << set->softwareVersion << '\n';
    // Every board map entry is printed, with fixed column widths of 19, 21 and 14 for class, name
    // and value.
    for (const auto& e : boardmap::kMap) {
        std::cout << hex2(static_cast<unsigned>(e.address)) << "  " << padded(boardmap::className(e.kind), 19) << padded(std::string(e.name), 21)
                  << padded(sets::valueWithUnit(e, set->bytes), 14) << e.label << '\n';
    }
    return kExitOk;
}

}  // namespace

bool isImageCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --port and --timeout take the next argument as their value, so "--port P image" finds
        // "image"; other "--" options are skipped alone, and the first remaining word decides.
        if (arg == "--port" || arg == "--timeout") {
            ++i;
            continue;
        }
        if (arg.rfind("--", 0) == 0) continue;
        return arg == "image";
    }
    return false;
}

int imageCommand(int argc, char** argv) {
    // The application object lives for the whole command, since the Qt serial port and the station
    // are used under it.
    QCoreApplication app(argc, argv);
    ImageArgs a;
    std::string error;
    if (!parse(argc, argv, a, error)) return usage(error);
    if (a.words.empty()) return usage("image needs read, write, diff or show");
    const std::string& verb = a.words.front();
    if (verb == "read") return imageRead(a);
    if (verb == "write") return imageWrite(a);
    if (verb == "diff") return imageDiff(a);
    if (verb == "show") return imageShow(a);
    return usage("unknown image command " + verb);
}

}  // namespace qm7rt::cli
