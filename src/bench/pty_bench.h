// The bench on a pseudo-terminal, as qm7rt-bench runs it: the tool on the
// real clock, answers going out one byte per write at the line's pace, and
// the loop that serves the port and the command lines together.
#pragma once

#include <csignal>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>

#include "bench/console.h"
#include "bench/kw21_tool.h"

namespace qm7rt::bench {

class PtyBench : public Cable {
public:
    PtyBench();
    ~PtyBench() override;
    PtyBench(const PtyBench&) = delete;
    PtyBench& operator=(const PtyBench&) = delete;

    Kw21Tool& tool() { return tool_; }

    bool plugged() const override { return master_ >= 0; }
    std::string path() const override { return path_; }
    std::string link() const override { return link_; }
    bool plugIn(const std::string& link, std::string& error) override;
    // The cable pulled: the device and its link are gone, and what was on
    // its way is lost.
    void unplug() override;

    // The port's side the bench reads and writes (-1 while unplugged).
    int masterFd() const { return master_; }
    // Reads what the station wrote and schedules the answers.
    void fromPort();
    // Time until the next byte is due (nothing waiting: none).
    std::optional<double> msToNext() const;
    // Every byte that is due, one write each, as a serial line hands them over.
    void deliverDue();

private:
    bool openTerminal();
    bool makeLink(const std::string& link, std::string& error);
    void closeTerminal();

    Kw21Tool tool_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the master never sees a hang-up
    std::string path_;
    std::string link_;
    std::deque<Chunk> pending_;
};

class ReferenceServer;

// Serves the port (and the reference, when there is one) and the command
// lines read from inputFd (answers to out) until quit, stop turning true (a
// signal), or the end of the input unless stay is set.
void serve(PtyBench& bench, Console& console, int inputFd, std::ostream& out, bool stay,
           const volatile std::sig_atomic_t& stop, ReferenceServer* reference = nullptr);

}  // namespace qm7rt::bench
