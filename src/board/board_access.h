// Board access through the tool: the byte write OWI_WRITE, board reads, the
// five board commands, the unlock sequence and the typed value codecs. Every
// write stages its bytes in the board image first; every good read stores what
// it received there. Failures come back as answer texts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "board/board_identity.h"
#include "board/board_image.h"
#include "codec/hex.h"
#include "link/clock.h"
#include "link/tool_link.h"
#include "protocol/kw21_protocol.h"

namespace qm7rt {

// A board read answer taken apart: exactly count decimal numbers 0 to 255,
// separated by single spaces. "Err", "", too few or too many numbers, a number
// above 255 or any other character give nothing: for a reader such an answer
// is a failed read.
std::optional<std::array<uint8_t, 4>> parseBoardRead(const std::string& answer);

// How one caller runs the unlock sequence.
struct UnlockForm {
    int settleMs = 120;  // wait after "POWER_OFF!"
    bool full = true;    // status "激活板卡。" and the read-back check of 00..03
    bool pause35 = true; // 35 ms after the unlock command
    // Runs right after "POWER_OFF!" has been answered, before the settle wait
    // (the DAC calibration moves its progress bar there).
    std::function<void()> afterPowerOff;
};

enum class UnlockResult {
    Done,        // every step ran (the read and short forms always end here)
    BoardSilent, // full form: the read-back check answered "Err"; the caller stops
};

// What board access shows in the message panel.
inline constexpr const char* kStatusActivate = "激活板卡。";
inline constexpr const char* kStatusRecompute = "计算使能。";
inline constexpr const char* kStatusSave = "保存数据。";
inline constexpr const char* kStatusReadFailed = "读取失败，不能连接变送器！";
inline constexpr const char* kStatusReadOk = "读取正常。";

class BoardAccess {
public:
    using StatusSink = std::function<void(const std::string&)>;

    BoardAccess(ToolLink& link, BoardImage& image, Clock& clock, StatusSink status = {});

    ToolLink& link() { return link_; }
    BoardImage& image() { return image_; }
    const BoardImage& image() const { return image_; }

    // Writes num + 1 (1 to 4) image bytes starting at the address given as
    // hexadecimal text ("F0", "0C"): "OWIW-0C-1-12-34", 400 ms. Done when the
    // board answered "OK"; the link's failure otherwise. A request that would
    // pass FF or carry more than four bytes is Invalid and sends nothing.
    Result<void> OWI_WRITE(const std::string& adder, int16_t num);

    // A board command: its four bytes into F0..F3 of the image, then one write.
    Result<void> writeCommand(const protocol::BoardCommand& command);
    Result<void> unlockCommand() { return writeCommand(protocol::kCmdUnlock); }
    Result<void> lockCommand() { return writeCommand(protocol::kCmdLock); }
    Result<void> dacModeCommand() { return writeCommand(protocol::kCmdDacMode); }
    // These two show "计算使能。" / "保存数据。" when the board answered "OK".
    Result<void> recomputeCommand();
    Result<void> saveCommand();

    // "POWER_OFF!", settle, unlock command, then for the full form the status
    // and the read-back of 00..03 (500 ms). Only an answer "Err" to that read
    // fails it; the empty text and any other answer pass, and the bytes read
    // are not kept. Shows no message box: the caller does (see context/unlock.h).
    UnlockResult unlock(const UnlockForm& form);

    // One board read of the four bytes at address (500 ms). On a good answer
    // the bytes are stored in the image and returned; "Err" or an answer of
    // another shape is a failure and leaves the image as it was.
    Result<std::array<uint8_t, 4>> readBlock(int address);

    // The identity of the board on the tool, read afresh: the ID block, then
    // the DAC codes' block (500 ms each). The image is left as it is; a
    // failure when either read fails.
    Result<BoardIdentity> readIdentity();

    // Typed writers: the value's bytes, most significant first, into the
    // image at Index onward, then one OWI_WRITE, whose result they return.
    Result<void> wr_char(uint8_t DD, int Index);
    Result<void> wr_int(int16_t DD, int Index);
    Result<void> wr_long(int32_t DD, int Index);
    // The value is normalised (shortest text, at most 7 digits) first.
    Result<void> wr_float(float DD, int Index);

    // Image readers (no transaction).
    int16_t rint(int num) const;
    int32_t rlong(int num) const;
    // Normalised; 0 when the bytes hold NaN or an infinity.
    float rfloat(int num) const;

    // Reads the float at num from the board: its shortest decimal text and
    // "读取正常。", or "ERR" and "读取失败，不能连接变送器！" when the read failed
    // (image unchanged). A NaN or infinite pattern reads as "NaN", "Inf", "-Inf".
    std::string drfloat(int num);

private:
    void status(const std::string& text) { if (status_) status_(text); }
    // One board read of four bytes, taken apart; the image untouched.
    Result<std::array<uint8_t, 4>> fetch(int address);
    Result<void> writeBytes(int index, int count);
    // Writes past FF are never made; they would wrap onto 00 in the image.
    static bool fits(int index, int count);

    ToolLink& link_;
    BoardImage& image_;
    Clock& clock_;
    StatusSink status_;
};

// drfloat's answer for a read that failed.
inline constexpr const char* kDrfloatFailed = "ERR";

}  // namespace qm7rt
