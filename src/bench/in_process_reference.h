// The bench with a reference wired to the board, in one object for tests: the
// test clock, the tool and its board on "bench0", and a simulated reference on
// its own port, the board's sensor input following what the reference applies.
#pragma once

#include "bench/bench_reference_port.h"
#include "bench/in_process_bench.h"
#include "bench/reference_model.h"

namespace qm7rt::bench {

struct InProcessReferenceBench : InProcessBench {
    ReferenceModel reference;
    BenchReferencePort referencePort;

    // A resistance source comes with a Pt100 board on the tool.
    explicit InProcessReferenceBench(ReferenceKind kind = ReferenceKind::Pressure,
                                     ReferenceLine line = ReferenceLine::Serial, uint32_t seed = 1)
        : reference(kind, seed), referencePort(clock, reference, line) {
        if (kind == ReferenceKind::Resistance) tool.board().load(BoardModel::Preset::Temperature);
        tool.setInputSource([this](double atMs) { return boardInputFrom(reference, tool.board(), atMs); });
    }
};

}  // namespace qm7rt::bench
