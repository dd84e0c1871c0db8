// Fixed facts shared by the station and the bench: the KW21 tool's key tables,
// its version answer and the QM-7RT board's command codes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qm7rt::protocol {

// Scrambling offsets. The send table has five entries; only indices 0 to 3 are drawn.
inline constexpr std::array<uint8_t, 5> kSendKeyTable{2, 5, 0, 7, 3};
inline constexpr std::array<uint8_t, 9> kReplyKeyTable{4, 1, 6, 0, 8, 3, 7, 2, 5};

inline constexpr char kRequestStart = '}';  // first request character, code 125
inline constexpr char kRequestEnd = '\x01';  // last request character
inline constexpr char kReplyStart = '{';
inline constexpr char kReplyEnd = '}';

inline constexpr std::string_view kVersionAnswer = "KW21V1.04";
inline constexpr int kBaudRate = 38400;

// 4-byte board commands written to F0..F3, most significant byte first.
using BoardCommand = std::array<uint8_t, 4>;
inline constexpr BoardCommand kCmdUnlock{0x5A, 0xA5, 0x01, 0xFE};
inline constexpr BoardCommand kCmdLock{0x5A, 0xA5, 0x02, 0xFD};
inline constexpr BoardCommand kCmdDacMode{0x5A, 0xA5, 0x03, 0xFC};
inline constexpr BoardCommand kCmdRecompute{0x5A, 0xA5, 0x04, 0xFB};
inline constexpr BoardCommand kCmdSave{0x5A, 0xA5, 0x05, 0xFA};

inline constexpr uint8_t kCommandBlockAddress = 0xF0;

}  // namespace qm7rt::protocol
