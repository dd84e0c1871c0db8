// The board's commands as the tool passes them on, and board writes taken
// apart, for checking the traffic of an operation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qm7rt::testing {

inline const std::string kPowerOff = "POWER_OFF!";
inline const std::string kCheckRead = "OWIRA=0N=3";  // the read-back after an unlock
// After the read-back, the board's identity: its ID, then its DAC codes.
inline const std::string kIdRead = "OWIRA=142N=3";
inline const std::string kDacCodesRead = "OWIRA=12N=3";

// Commands written to the command block at 240.
inline const std::string kUnlockWire = "OWIWA=240N=3D=90E=165F=1G=254";
inline const std::string kLockWire = "OWIWA=240N=3D=90E=165F=2G=253";
inline const std::string kDacModeWire = "OWIWA=240N=3D=90E=165F=3G=252";
inline const std::string kRecomputeWire = "OWIWA=240N=3D=90E=165F=4G=251";
inline const std::string kSaveWire = "OWIWA=240N=3D=90E=165F=5G=250";

// A board write as sent: start address, byte count and the bytes.
struct WireWrite {
    int address = -1;
    int count = 0;
    std::vector<int> bytes{};
};

// Anything but a board write gives address -1.
inline WireWrite parseWrite(const std::string& wire) {
    WireWrite w;
    int n = -1;
    if (std::sscanf(wire.c_str(), "OWIWA=%dN=%d", &w.address, &n) != 2) return WireWrite{};
    w.count = n + 1;
    const char fields[] = {'D', 'E', 'F', 'G'};
    for (int i = 0; i <= n && i < 4; ++i) {
        const auto at = wire.find(std::string(1, fields[i]) + "=");
        if (at == std::string::npos) break;
        w.bytes.push_back(std::stoi(wire.substr(at + 2)));
    }
    return w;
}

// The single-precision number a four-byte write carries, high byte first.
inline float floatOf(const WireWrite& w) {
    uint32_t u = 0;
    for (int b : w.bytes) u = (u << 8) | static_cast<uint32_t>(b);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline std::string floatWrite(int address, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return "OWIWA=" + std::to_string(address) + "N=3D=" + std::to_string(u >> 24) + "E=" +
           std::to_string((u >> 16) & 0xFF) + "F=" + std::to_string((u >> 8) & 0xFF) + "G=" + std::to_string(u & 0xFF);
}

}  // namespace qm7rt::testing
