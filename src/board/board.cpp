/*
 * Keeps a local image of the board's 256-byte memory and moves it over the tool link. A write
 * first checks the range, then puts the value big-endian into the image and sends those image
 * bytes in one dashed board-write. A read fetches four bytes with a dashed board-read and parses
 * the decimal answer; readBlock and drfloat also store them in the image. rint, rlong and rfloat
 * read the image alone, so they show what was last read or written locally. Command writes go
 * through the same path and report to the status sink only on success.
 */
#include <cmath>
#include <cstring>

#include "board/board_access.h"
#include "board/numbers.h"
#include "codec/big_endian.h"
#include "codec/hex.h"

namespace qm7rt {

namespace {
// The fields of a board read of four bytes at address, dashed: "-0C-03".
std::string readFields(int address) { return "-" + hex2(address) + "-03"; }

// A write the board's 256 bytes cannot hold, refused before anything is sent.
Failure pastTheMemory() { return {FailureKind::Invalid, "写入地址超出板卡存储区"}; }
}  // namespace

// Accepts exactly four decimal fields of one to three digits, each 0..255, separated by single
// spaces, with nothing before or after. For example, "12 0 255 7" gives {12,0,255,7}, while "256
// …", "1000 …" and "12  0 …" (a double space leaves a field with no digits) are refused.
std::optional<std::array<uint8_t, 4>> parseBoardRead(const std::string& answer) {
    std::array<uint8_t, 4> out{};
    size_t i = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        if (k > 0) {
            if (i >= answer.size() || answer[i] != ' ') return std::nullopt;
            ++i;
        }
        int v = 0;
        size_t digits = 0;
        while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9') {
            v = v * 10 + (answer[i] - '0');
            ++i;
            if (++digits > 3) return std::nullopt;
        }
        if (digits == 0 || v > 255) return std::nullopt;
        out[k] = static_cast<uint8_t>(v);
    }
    if (i != answer.size()) return std::nullopt;
    return out;
}

BoardAccess::BoardAccess(ToolLink& link, BoardImage& image, Clock& clock, StatusSink status)
    : link_(link), image_(image), clock_(clock), status_(std::move(status)) {}

// adder is the start address in hex and num is the byte count minus one (0..3), so 1 to 4 bytes
// are sent from the image. An unparsable address becomes -1 and is refused. start+num is the last
// byte's address, so "FC" with 3 passes and "FD" with 3 does not.
Result<void> BoardAccess::OWI_WRITE(const std::string& adder, int16_t num) {
    const int start = hex::parse16(adder).value_or(-1);
    if (start < 0 || num < 0 || num > 3 || start + num > 0xFF) return pastTheMemory();
    std::string fields = "-" + adder + "-" + std::to_string(num);
    for (int i = 0; i <= num; ++i) fields += "-" + hex::shortByte(image_[start + i]);
    // Only failure matters here; the answer's text is dropped.
    const Result<std::string> answer = link_.askDashed(tool::kBoardWrite, fields);
    if (!answer) return answer.failure();
    return {};
}

Result<void> BoardAccess::writeCommand(const protocol::BoardCommand& command) {
    for (size_t i = 0; i < command.size(); ++i) image_[protocol::kCommandBlockAddress + static_cast<int>(i)] = command[i];
    // num 3: the four bytes from the command block address are sent.
    return OWI_WRITE(hex2(protocol::kCommandBlockAddress), 3);
}

Result<void> BoardAccess::recomputeCommand() {
    Result<void> done = writeCommand(protocol::kCmdRecompute);
    // A recompute the board did not confirm must not read as done over the link's own text.
    if (done) status(kStatusRecompute);
    return done;
}

Result<void> BoardAccess::saveCommand() {
    Result<void> done = writeCommand(protocol::kCmdSave);
    // A save the board did not take must not read as saved.
    if (done) status(kStatusSave);
    return done;
}

UnlockResult BoardAccess::unlock(const UnlockForm& form) {
    // Not examined: the board is switched off and on whatever the tool says.
    (void)link_.ask(tool::kPowerOff);
    if (form.afterPowerOff) form.afterPowerOff();
    clock_.sleepMs(form.settleMs);
    // Not examined either: the read-back below tells an unlocked board.
    (void)unlockCommand();
    if (form.full) status(kStatusActivate);
    if (form.pause35) clock_.sleepMs(35);
    // Only "Err" stops it: an empty answer (six malformed frames) passes.
    if (form.full && link_.askDashed(tool::kBoardRead, readFields(0x00)).message() == kAnswerErr)
        return UnlockResult::BoardSilent;
    return UnlockResult::Done;
}

Result<std::array<uint8_t, 4>> BoardAccess::fetch(int address) {
    const Result<std::string> answer = link_.askDashed(tool::kBoardRead, readFields(address));
    if (!answer) return answer.failure();
    const auto bytes = parseBoardRead(*answer);
    // The raw answer travels with the failure so the caller can show what the board said.
    if (!bytes) return Failure{FailureKind::BadAnswer, *answer};
    return *bytes;
}

Result<std::array<uint8_t, 4>> BoardAccess::readBlock(int address) {
    auto bytes = fetch(address);
    // The image changes only when the read succeeded.
    if (bytes) image_.put(address, *bytes);
    return bytes;
}

Result<BoardIdentity> BoardAccess::readIdentity() {
    // The identity blocks are gathered in this scratch array, so image_ is left untouched and
    // identityOf sees zeros outside the two blocks read. The first failed read ends it.
    std::array<uint8_t, 256> seen{};
    for (int address : {kIdentityIdAddress, kIdentityDacAddress}) {
        const auto bytes = fetch(address);
        if (!bytes) return bytes.failure();
        for (size_t i = 0; i < bytes->size(); ++i) seen[static_cast<size_t>(address) + i] = (*bytes)[i];
    }
    return identityOf(seen);
}

Result<void> BoardAccess::writeBytes(int index, int count) {
    // Turns a count into OWI_WRITE's count-minus-one; 4 bytes becomes 3.
    return OWI_WRITE(hex2(index), static_cast<int16_t>(count - 1));
}

// The last byte index+count-1 must not pass 0xFF. Every wr_ method checks this before touching the
// image, so a refused write leaves the image as it was.
bool BoardAccess::fits(int index, int count) { return index >= 0 && index + count - 1 <= 0xFF; }

Result<void> BoardAccess::wr_char(uint8_t DD, int Index) {
    if (!fits(Index, 1)) return pastTheMemory();
    image_[Index] = DD;
    return writeBytes(Index, 1);
}

Result<void> BoardAccess::wr_int(int16_t DD, int Index) {
    if (!fits(Index, 2)) return pastTheMemory();
    // The cast keeps two's complement, so -2 is stored as FF FE.
    image_.put(Index, bigendian::bytes(static_cast<uint16_t>(DD)));
    return writeBytes(Index, 2);
}

Result<void> BoardAccess::wr_long(int32_t DD, int Index) {
    if (!fits(Index, 4)) return pastTheMemory();
    image_.put(Index, bigendian::bytes(static_cast<uint32_t>(DD)));
    return writeBytes(Index, 4);
}

Result<void> BoardAccess::wr_float(float DD, int Index) {
    if (!fits(Index, 4)) return pastTheMemory();
    // The image holds the normalised value, which is what rfloat later returns.
    image_.put(Index, bigendian::bytes(num::normaliseSingle(DD)));
    return writeBytes(Index, 4);
}

int16_t BoardAccess::rint(int num) const { return static_cast<int16_t>(bigendian::u16(image_.get<2>(num))); }

int32_t BoardAccess::rlong(int num) const { return static_cast<int32_t>(bigendian::u32(image_.get<4>(num))); }

float BoardAccess::rfloat(int num) const {
    const float f = bigendian::f32(image_.get<4>(num));
    // Bytes that decode to NaN or infinity read as 0.
    if (!std::isfinite(f)) return 0.0f;
    return num::normaliseSingle(f);
}

std::string BoardAccess::drfloat(int num) {
    auto bytes = readBlock(num);
    // A failed read gives the kDrfloatFailed text in place of a number and leaves the image as it
    // was.
    if (!bytes) {
        status(kStatusReadFailed);
        return kDrfloatFailed;
    }
    const float f = bigendian::f32(*bytes);
    status(kStatusReadOk);
    return num::shortestSingle(f);
}

}  // namespace qm7rt
