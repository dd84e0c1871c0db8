// qm7rt-bench: the simulated KW21 tool with a QM-7RT board on a pseudo-terminal.
//
//   qm7rt-bench [--board factory|blank|temperature] [--input VALUE] [--latency MS[,JITTER]]
//               [--link PATH] [--stay] [--reference pressure|resistance [--reference-tcp PORT]]
//
// Prints "PORT <path>" first (with a reference, "REFERENCE <path>" and
// "REFERENCE-TCP 127.0.0.1:<port>" after it); then takes commands on standard
// input, one a line (src/bench/console.h). Answers go out one byte per write,
// at the pace of a 38400-baud line.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/console.h"
#include "bench/pty_bench.h"
#include "bench/reference_server.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

void catchSignals() {
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qm7rt::bench;
    Options options;
    std::string error;
    switch (parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    case OptionsOutcome::Help:
        std::cout << kUsage;
        return 0;
    case OptionsOutcome::Usage:
        std::cerr << "qm7rt-bench: " << error << "\n" << kUsage;
        return 2;
    case OptionsOutcome::Run:
        break;
    }
    catchSignals();

    PtyBench bench;
    if (!bench.plugIn(options.link, error)) {
        std::cerr << "qm7rt-bench: " << error << "\n";
        return 1;
    }
    Kw21Tool& tool = bench.tool();
    tool.board().load(options.preset);
    if (options.input) tool.setSensorInput(*options.input);
    if (options.latency) tool.setLatency(options.latency->first, options.latency->second);

    std::unique_ptr<ReferenceServer> reference;
    if (options.reference) {
        reference = std::make_unique<ReferenceServer>(*options.reference);
        if (!reference->start(options.referenceTcpPort, error)) {
            std::cerr << "qm7rt-bench: " << error << "\n";
            bench.unplug();
            return 1;
        }
        tool.setInputSource([&reference, &tool](double atMs) {
            return boardInputFrom(reference->model(), tool.board(), atMs);
        });
    }

    std::cout << "PORT " << bench.path() << "\n";
    if (reference)
        std::cout << "REFERENCE " << reference->path() << "\nREFERENCE-TCP 127.0.0.1:" << reference->tcpPort() << "\n";
    std::cout << std::flush;
    std::cerr << "qm7rt-bench: KW21 tool with a " << presetName(options.preset) << " board on " << bench.path()
              << (options.link.empty() ? "" : " (" + options.link + ")") << "; latency " << tool.latencyText();
    if (reference)
        std::cerr << "; a " << referenceKindName(*options.reference) << " reference wired to the board on "
                  << reference->path() << " and 127.0.0.1:" << reference->tcpPort();
    std::cerr << "; type help for commands\n";

    Console console(tool, bench, reference.get());
    serve(bench, console, STDIN_FILENO, std::cout, options.stay, gStop, reference.get());
    bench.unplug();
    return 0;
}
