// Serial port names and what a refused port means, as each system has them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm7rt::os {

class PortRules {
public:
    virtual ~PortRules() = default;
    // The form in which the station lists, opens and reports a port that the
    // system or the user names.
    virtual std::string portName(std::string_view given) const = 0;
    // The device the system's own checks look at, for a port's name.
    virtual std::string devicePath(std::string_view name) const = 0;
    // A port the serial library refused as "permission denied": true when
    // another program holds it, false when this account may not use it.
    // deviceReadWritable: whether this account may read and write devicePath.
    virtual bool refusalMeansBusy(bool deviceReadWritable) const = 0;

    // The candidate ports in scan order: the system's ports, then the ones
    // the user named, each in portName's form and each once, where it first
    // comes.
    std::vector<std::string> candidates(const std::vector<std::string>& system,
                                        const std::vector<std::string>& named) const;
};

// Natural order: ttyS2 before ttyS10, COM3 before COM10.
void sortNaturally(std::vector<std::string>& names);

// Device names as given ("ttyUSB0", a path such as "/dev/pts/3"); a port
// refused although its device node may be read and written is busy.
class PosixPortRules : public PortRules {
public:
    std::string portName(std::string_view given) const override { return std::string(given); }
    std::string devicePath(std::string_view name) const override;
    bool refusalMeansBusy(bool deviceReadWritable) const override { return deviceReadWritable; }
};

// COM1 to COM256, written "COM3" below 10 and "\\.\COM10" from 10 on (the
// form the system needs to open them); other names as given. There is no
// group to join: a refused port is held by another program.
class WindowsPortRules : public PortRules {
public:
    std::string portName(std::string_view given) const override;
    std::string devicePath(std::string_view name) const override;
    bool refusalMeansBusy(bool) const override { return true; }

    // The number of a COM port's name, with or without "\\.\", in any case;
    // nothing for a name that is no COM port (COM0, COM257, COM03, LPT1).
    static std::optional<int> comNumber(std::string_view name);

    static constexpr int kLastCom = 256;
    static constexpr std::string_view kDevicePrefix = "\\\\.\\";
};

const PortRules& posixPortRules();
const PortRules& windowsPortRules();
// This system's.
const PortRules& portRules();

}  // namespace qm7rt::os
