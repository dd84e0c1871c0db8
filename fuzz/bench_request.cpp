// The bench's side: the request parser and the simulated tool behind it. An
// input is a list of steps on one bench: raw bytes on the line, well-framed
// requests of any text and offset, station transactions built from command
// patterns (board reads and writes at any address, meter points, board
// commands), faults, knobs, memory pokes, the request parser alone, and time.
// Replies must be frames the station's decoder takes, or nothing; a clean
// transaction must answer what the tool's command table promises.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/in_process_bench.h"
#include "bench/tool_frame.h"
#include "fuzz_support.h"
#include "link/tool_link.h"
#include "protocol/kw21_protocol.h"

namespace qm7rt::fuzz {

namespace {

using bench::FaultKind;

constexpr int kMaxSteps = 48;
// Long enough for the slowest clean answer: 63 ms of processing and 7 of
// jitter, a board that does not answer (20 ms), two stalls (46 ms) and the
// bytes on the line.
constexpr int32_t kCleanTimeoutMs = 200;

// Faults that change what goes over the line; with none of them on, every
// request must come back as one good frame (however it is cut on the way).
constexpr FaultKind kLineFaults[] = {FaultKind::NoAnswer, FaultKind::BadChecksum, FaultKind::Malformed,
                                     FaultKind::TrailingBytes, FaultKind::LateAnswer};

bool active(const bench::FaultInjector& f, FaultKind k) { return f.armed(k) > 0 || f.rate(k) > 0; }

bool lineClean(const bench::FaultInjector& f) {
    return std::none_of(std::begin(kLineFaults), std::end(kLineFaults), [&](FaultKind k) { return active(f, k); });
}

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "12.3456" with exactly `decimals` digits after the point.
bool fixedText(const std::string& s, size_t decimals) {
    const size_t dot = s.find('.');
    return dot != std::string::npos && allDigits(s.substr(0, dot)) && s.size() - dot - 1 == decimals &&
           allDigits(s.substr(dot + 1));
}

std::vector<std::string> splitSpaces(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t sp = s.find(' ', start);
        parts.push_back(s.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
        if (sp == std::string::npos) return parts;
        start = sp + 1;
    }
}

struct PointName {
    const char* name;
    bool ammeter;
    std::string bench::MeterPoints::*member;
};
const PointName kPoints[] = {
    {"A_ADL", true, &bench::MeterPoints::adl},  {"A_ADH", true, &bench::MeterPoints::adh},
    {"A_DSL", true, &bench::MeterPoints::dsl},  {"A_DSH", true, &bench::MeterPoints::dsh},
    {"V_ADL", false, &bench::MeterPoints::adl}, {"V_ADH", false, &bench::MeterPoints::adh},
    {"V_DSL", false, &bench::MeterPoints::dsl}, {"V_DSH", false, &bench::MeterPoints::dsh},
};

// A command for a station transaction and what is known about it.
struct Command {
    enum Kind { Fixed, Meter, PointRead, PointWrite, BoardRead, BoardWrite, Other };
    Kind kind = Other;
    std::string wire;
    bool dashed = false;       // sent through PC_COMMAND
    std::string dashedText;
    std::string expected;      // Fixed: the answer
    const PointName* point = nullptr;
    std::string value;         // PointWrite
    long address = 0, n = 0;   // board commands
    std::vector<long> data;    // BoardWrite
};

void fixedAnswer(Command& c, std::string_view wire, std::string_view answer) {
    c.kind = Command::Fixed;
    c.wire = wire;
    c.expected = answer;
}

Command makeCommand(Input& in) {
    Command c;
    switch (in.byte() % 12) {
    case 0: fixedAnswer(c, "VER", protocol::kVersionAnswer); break;
    case 1: fixedAnswer(c, "POWER_OFF!", "OK"); break;
    case 2: fixedAnswer(c, "AVS_MA0", "OK"); break;
    case 3: fixedAnswer(c, "A_V_SAVE!", "SAVE OK"); break;
    case 4: {
        static const char* meters[] = {"A_ADP", "A_ADC", "V_ADP", "V_ADC"};
        c.kind = Command::Meter;
        c.wire = meters[in.byte() % 4];
        break;
    }
    case 5:
        c.kind = Command::PointRead;
        c.point = &kPoints[in.byte() % 8];
        c.wire = c.point->name;
        break;
    case 6:
        c.kind = Command::PointWrite;
        c.point = &kPoints[in.byte() % 8];
        c.value = in.text(in.byte() % 24);
        c.wire = std::string("W_") + c.point->name + "=" + c.value;
        break;
    case 7:
        c.kind = Command::BoardRead;
        c.address = in.u16() % 300;
        c.n = in.byte() % 6;
        c.wire = "OWIRA=" + std::to_string(c.address) + "N=" + std::to_string(c.n);
        break;
    case 8:
    case 9: {
        c.kind = Command::BoardWrite;
        if (in.byte() % 2) {
            c.address = in.u16() % 300;
            c.n = in.byte() % 6;
            const int count = in.byte() % 6;
            for (int i = 0; i < count; ++i) c.data.push_back(in.u16() % 300);
        } else {
            // A board command: the fixed head and one of the five codes, or any tail.
            static const protocol::BoardCommand codes[] = {protocol::kCmdUnlock, protocol::kCmdLock,
                                                           protocol::kCmdDacMode, protocol::kCmdRecompute,
                                                           protocol::kCmdSave};
            const uint8_t pick = in.byte();
            c.address = protocol::kCommandBlockAddress;
            c.n = 3;
            if (pick < 250) {
                for (uint8_t b : codes[pick % 5]) c.data.push_back(b);
            } else {
                for (int i = 0; i < 4; ++i) c.data.push_back(in.byte());
            }
        }
        c.wire = "OWIWA=" + std::to_string(c.address) + "N=" + std::to_string(c.n);
        static const char letters[] = {'D', 'E', 'F', 'G', 'H'};
        for (size_t i = 0; i < c.data.size(); ++i) c.wire += std::string(1, letters[i]) + "=" + std::to_string(c.data[i]);
        break;
    }
    case 10:
        c.kind = Command::Other;
        c.wire = in.text(in.byte() % 40);
        break;
    case 11:
        c.kind = Command::Other;
        c.dashed = true;
        c.dashedText = in.text(in.byte() % 40);
        c.wire = ToolLink::wireForm(c.dashedText);
        break;
    }
    return c;
}

struct Harness {
    bench::InProcessBench b;
    ToolLink link{b.port, b.clock};
    int key = 0;
    std::vector<std::string> statuses;
    std::vector<Transaction> trace;
    double lineFreeMs = 0;  // when the PC -> tool line is quiet again, at the latest

    bench::RequestReader reader;
    double readerNow = 0;

    Harness() {
        link.setKeyIndexSource([this] { return key; });
        link.setStatusSink([this](const std::string& s) { statuses.push_back(s); });
        link.addObserver([this](const Transaction& t) { trace.push_back(t); });
        b.port.open();
    }

    double now() { return static_cast<double>(b.clock.nowMs()); }

    void writeRaw(const Bytes& bytes) {
        lineFreeMs = std::max(lineFreeMs, now()) + static_cast<double>(bytes.size()) * bench::kByteTimeMs;
        b.port.write(bytes);
    }

    // Earlier replies arrive and are thrown away; the tool forgets any half-read request.
    void settle() {
        if (lineFreeMs > now()) b.clock.advance(static_cast<uint64_t>(std::ceil(lineFreeMs - now())));
        for (int i = 0; i < 500 && b.port.pendingChunks() > 0; ++i) {
            b.clock.advance(8);
            b.port.readAll();
        }
        FUZZ_CHECK(b.port.pendingChunks() == 0);
        b.clock.advance(static_cast<uint64_t>(bench::kIdleGapMs) + 2);
    }

    // A well-framed request of any text, read back the way the station reads.
    void framedRequest(Input& in) {
        const unsigned offset = in.byte() % protocol::kReplyKeyTable.size();
        std::string text = in.text(in.byte() % 64);
        for (char& ch : text) {
            ch = static_cast<char>(static_cast<unsigned char>(ch) & 0x7F);
            if (ch == protocol::kRequestEnd) ch = '?';  // would end the request early
        }
        settle();
        const bool clean = lineClean(b.tool.faults());
        const size_t logged = b.tool.commandLog().size();
        Bytes req;
        const std::string full = std::string(1, protocol::kRequestStart) + text + protocol::kRequestEnd;
        for (size_t k = 0; k < full.size(); ++k)
            req.push_back(static_cast<uint8_t>(static_cast<unsigned char>(full[k]) + k + offset));
        writeRaw(req);
        FUZZ_CHECK(b.tool.commandLog().size() == logged + 1);

        ReplyDecoder reply(protocol::kReplyKeyTable[offset]);
        for (int ms = 0; ms < 400 && !reply.ended() && !reply.broken; ++ms) {
            b.clock.advance(1);
            if (b.port.bytesAvailable() > 0) reply.read(b.port.readAll());
        }
        if (!clean) return;
        FUZZ_CHECK(!reply.broken);
        FUZZ_CHECK(reply.ended());
        FUZZ_CHECK(reply.checksumHolds());
        FUZZ_CHECK(reply.text.front() == protocol::kReplyStart);
        b.clock.advance(60);
        FUZZ_CHECK(b.port.bytesAvailable() == 0 && b.port.pendingChunks() == 0);
    }

    void transaction(Input& in) {
        key = in.byte() % 4;
        const Command c = makeCommand(in);
        settle();
        const bench::FaultInjector& faults = b.tool.faults();
        // A command holding the request's end character reaches the tool as two requests.
        const bool clean = lineClean(faults) && c.wire.find(protocol::kRequestEnd) == std::string::npos;
        const int32_t commdelay = clean ? kCleanTimeoutMs : static_cast<int32_t>(in.byte() % 81);
        const bool boardUp = b.tool.boardAnswering() && !active(faults, FaultKind::BoardSilent);
        const bool wasLocked = b.tool.board().locked();
        const bool lockFault = active(faults, FaultKind::BoardLocked);

        trace.clear();
        statuses.clear();
        const std::string answer =
            c.dashed ? link.PC_COMMAND(c.dashedText, commdelay) : link.Comm_Send(c.wire, commdelay);
        // After a failure the link asks the tool's version first, as a transaction of its own.
        FUZZ_CHECK(trace.size() == 1 || (trace.size() == 2 && trace.front().probe));
        const Transaction& tr = trace.back();
        FUZZ_CHECK(tr.command == c.wire);
        FUZZ_CHECK(tr.requests.size() <= 6);
        for (const Transaction& t : trace)
            FUZZ_CHECK(t.endMs - t.startMs <= 6 * (16 + static_cast<uint64_t>(commdelay) + 2));
        size_t sent = 0;
        for (const Transaction& t : trace)
            for (const Bytes& r : t.requests) sent += r.size();
        lineFreeMs = std::max(lineFreeMs, static_cast<double>(tr.endMs)) + static_cast<double>(sent) * bench::kByteTimeMs;

        const bool framable = !ToolLink::scramble(c.wire, protocol::kSendKeyTable[key]).empty();
        if (!clean || !framable) return;
        // A clean line: one request, one good frame, no message.
        FUZZ_CHECK(tr.requests.size() == 1);
        FUZZ_CHECK(statuses.empty());
        FUZZ_CHECK(answer != "" || c.kind == Command::Other);
        checkAnswer(c, answer, boardUp, wasLocked, lockFault);
    }

    // What the tool's command table promises for each kind of command.
    void checkAnswer(const Command& c, const std::string& answer, bool boardUp, bool wasLocked, bool lockFault) {
        auto& mem = b.tool.board().memory();
        switch (c.kind) {
        case Command::Fixed:
            FUZZ_CHECK(answer == c.expected);
            break;
        case Command::Meter:
            if (c.wire == "A_ADP") {
                FUZZ_CHECK(fixedText(answer, 4));
                FUZZ_CHECK(std::strtod(answer.c_str(), nullptr) <= bench::kOutputMaxMa);
            } else if (c.wire == "A_ADC" || c.wire == "V_ADC") {
                FUZZ_CHECK(allDigits(answer) && answer.size() <= 5 && std::stol(answer) <= 65535);
            }
            break;
        case Command::PointRead: {
            auto& points = c.point->ammeter ? b.tool.ammeterPoints() : b.tool.voltmeterPoints();
            FUZZ_CHECK(answer == points.*(c.point->member));
            break;
        }
        case Command::PointWrite: {
            FUZZ_CHECK(answer == "OK" || answer == kAnswerErr);
            auto& points = c.point->ammeter ? b.tool.ammeterPoints() : b.tool.voltmeterPoints();
            if (answer == "OK") FUZZ_CHECK(points.*(c.point->member) == c.value);
            if (c.value.empty()) FUZZ_CHECK(answer == kAnswerErr);
            break;
        }
        case Command::BoardRead: {
            const bool fits = c.address <= 255 && c.n <= 3 && c.address + c.n <= 255;
            if (answer == kAnswerErr) {
                FUZZ_CHECK(!fits || !boardUp);
                break;
            }
            FUZZ_CHECK(fits);
            const auto parts = splitSpaces(answer);
            FUZZ_CHECK(parts.size() == static_cast<size_t>(c.n + 1));
            for (size_t i = 0; i < parts.size(); ++i) {
                FUZZ_CHECK(allDigits(parts[i]) && parts[i].size() <= 3);
                FUZZ_CHECK(std::stoi(parts[i]) == mem[static_cast<size_t>(c.address) + i]);
            }
            break;
        }
        case Command::BoardWrite: {
            const bool wellFormed = c.address <= 255 && c.n <= 3 && c.address + c.n <= 255 &&
                                    c.data.size() == static_cast<size_t>(c.n + 1) &&
                                    std::all_of(c.data.begin(), c.data.end(), [](long v) { return v <= 255; });
            FUZZ_CHECK(answer == "OK" || answer == "NAK" || answer == kAnswerErr);
            if (!wellFormed) {
                FUZZ_CHECK(answer == kAnswerErr);
                break;
            }
            const bool onlyBlock = c.address >= protocol::kCommandBlockAddress &&
                                   c.address + c.n <= protocol::kCommandBlockAddress + 3;
            if (boardUp) FUZZ_CHECK(answer != kAnswerErr);
            if (answer == "NAK") FUZZ_CHECK(!onlyBlock && (wasLocked || lockFault));
            if (boardUp && !wasLocked && !lockFault) FUZZ_CHECK(answer == "OK");
            if (answer == "OK")
                for (size_t i = 0; i < c.data.size(); ++i)
                    FUZZ_CHECK(mem[static_cast<size_t>(c.address) + i] == c.data[i]);
            break;
        }
        case Command::Other:
            break;
        }
    }

    void fault(Input& in) {
        const auto kind = static_cast<FaultKind>(in.byte() % bench::kFaultKindCount);
        const uint8_t v = in.byte();
        if (v & 0x80) {
            b.tool.faults().setRate(kind, (v & 0x7F) / 127.0, in.byte());
        } else {
            b.tool.faults().arm(kind, v % 4);
        }
        b.tool.faults().setLateDelayMs((in.byte() % 64) * 16u);
    }

    static double anyDouble(Input& in) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | in.byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    void knob(Input& in) {
        switch (in.byte() % 8) {
        case 0: b.tool.setSensorInput(anyDouble(in)); break;
        case 1: b.tool.setSupplyVolts(anyDouble(in)); break;
        case 2: b.tool.setSensorInput(static_cast<int16_t>(in.u16()) / 10.0); break;
        case 3: b.tool.board().load(static_cast<bench::BoardModel::Preset>(in.byte() % 3)); break;
        case 4:
            b.tool.board().setSensor(in.byte() % 2 ? bench::BoardModel::Sensor::Pt100 : bench::BoardModel::Sensor::Pressure);
            break;
        case 5: b.tool.board().powerCycle(b.clock.nowMs()); break;
        case 6: {
            // Up to 63 ms and 7 ms of jitter: a clean transaction still ends inside its time-out.
            const double ms = in.byte() % 64;
            b.tool.setLatency(ms, in.byte() % 8);
            break;
        }
        case 7: {
            const auto preset = static_cast<bench::BoardModel::Preset>(in.byte() % 3);
            b.tool.swapBoard(preset, static_cast<int32_t>(in.u16() << 8));
            break;
        }
        }
    }

    // The board's memory as any sequence of writes could leave it.
    void poke(Input& in) {
        const uint8_t which = in.byte();
        const uint8_t address = in.byte();
        auto& target = (which & 1) ? b.tool.board().saved() : b.tool.board().memory();
        if (which & 2) {
            for (int i = 0; i < 4; ++i) target[static_cast<uint8_t>(address + i)] = in.byte();
        } else {
            target[address] = in.byte();
        }
        if (which & 4) b.tool.board().recompute();
        // The board computes its output from what it now holds.
        const double ma = b.tool.board().outputCurrentMa();
        FUZZ_CHECK(ma >= 0 && ma <= bench::kOutputMaxMa);
        b.tool.board().updateLiveValues();
    }

    // The request parser alone, fed byte by byte with gaps.
    void parser(Input& in) {
        const uint8_t mode = in.byte();
        if (mode & 1) {
            const Bytes bytes = in.bytes(in.byte());
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (i % 4 == 0) readerNow += (in.byte() % 8) * 1.0;
                readerNow += bench::kByteTimeMs;
                if (auto r = reader.feed(bytes[i], readerNow)) {
                    FUZZ_CHECK(r->sendOffset < protocol::kReplyKeyTable.size());
                    FUZZ_CHECK(r->text.size() <= bench::kMaxRequestChars);
                    FUZZ_CHECK(r->endMs == readerNow);
                    FUZZ_CHECK(std::all_of(r->text.begin(), r->text.end(),
                                           [](char ch) { return static_cast<unsigned char>(ch) <= 0x7F; }));
                }
            }
            return;
        }
        // A request after a pause comes back whole, whatever gaps below the
        // idle gap lie between its bytes; a character beyond ASCII reads as
        // the marker.
        const unsigned offset = in.byte() % protocol::kReplyKeyTable.size();
        std::string text = in.text(in.byte() % 80);
        std::string expected;
        for (char& ch : text) {
            if (ch == protocol::kRequestEnd) ch = '?';  // would end the request early
            expected += static_cast<unsigned char>(ch) <= 0x7F ? ch : '\x7F';
        }
        const std::string full = std::string(1, protocol::kRequestStart) + text + protocol::kRequestEnd;
        readerNow += bench::kIdleGapMs + 1;
        const uint8_t gaps = in.byte();
        for (size_t k = 0; k < full.size(); ++k) {
            readerNow += ((gaps >> (k % 8)) & 1) ? bench::kIdleGapMs - 0.25 : bench::kByteTimeMs;
            const auto byte = static_cast<uint8_t>(static_cast<unsigned char>(full[k]) + k + offset);
            auto r = reader.feed(byte, readerNow);
            if (k + 1 < full.size()) {
                FUZZ_CHECK(!r);
            } else {
                FUZZ_CHECK(r);
                FUZZ_CHECK(r->sendOffset == offset);
                FUZZ_CHECK(r->text == expected);
                FUZZ_CHECK(r->endMs == readerNow);
            }
        }
    }
};

}  // namespace

int benchRequest(const uint8_t* data, size_t size) {
    Input in(data, size);
    Harness h;
    h.b.tool.board().load(static_cast<bench::BoardModel::Preset>(in.byte() % 3));
    for (int step = 0; step < kMaxSteps && !in.empty(); ++step) {
        switch (in.byte() % 9) {
        case 0: {
            h.b.clock.advance(in.byte() % 8);
            h.writeRaw(in.bytes(in.byte()));
            break;
        }
        case 1: h.framedRequest(in); break;
        case 2: h.transaction(in); break;
        case 3: h.fault(in); break;
        case 4: h.b.tool.faults().clear(); break;
        case 5: h.knob(in); break;
        case 6: h.poke(in); break;
        case 7: h.parser(in); break;
        case 8:
            h.b.clock.advance(static_cast<uint64_t>(in.byte()) * 4);
            h.b.port.readAll();
            break;
        }
    }
    return 0;
}

}  // namespace qm7rt::fuzz
