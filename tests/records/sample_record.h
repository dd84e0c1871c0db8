// A complete record as a session leaves it: as found out of tolerance, a DAC
// calibration, collected points, normalization, as left within tolerance.
#pragma once

#include <string>

#include "records/record.h"

namespace qm7rt::records::testing {

// Errors that grow across the range, as a zero and a span error do: at p % of
// the range the current reads zeroMa + spanMa · p/100 high, the value
// readingError · p/100.
inline VerificationRun run(UtcMs start, double zeroMa, double spanMa, double readingError) {
    VerificationRun r;
    r.mapping = {0, 1.6, 0, 1.6, 4, 20, true, 3.8, 20.5};
    r.tolerancePercent = 0.1;
    r.startedMs = start;
    int i = 0;
    for (double pct : {0.0, 25.0, 50.0, 75.0, 100.0}) {
        Point p;
        p.nominalPercent = pct;
        p.applied = 1.6 * pct / 100;
        p.reading = p.applied + readingError * pct / 100;
        p.currentMa = 4 + 16 * pct / 100 + zeroMa + spanMa * pct / 100;
        p.spreadPercent = i == 2 ? std::optional<double>() : std::optional<double>(0.01 * i);
        p.forced = i == 2;
        p.takenMs = start + 1000 * (++i);
        r.points.push_back(p);
    }
    r.endedMs = start + 10000;
    return r;
}

inline Record sampleRecord(int64_t boardId = 12345, UtcMs start = 1'700'000'000'000, const std::string& serial = "SN-0042") {
    Record r = openRecord(start);
    r.boardId = boardId;
    r.serial = serial;
    r.unit = "Mpa";
    r.bytesBefore.assign(kBoardBytes, 0);
    r.bytesAfter.assign(kBoardBytes, 0);
    for (size_t i = 0; i < kBoardBytes; ++i) {
        r.bytesBefore[i] = static_cast<uint8_t>(i * 7);
        r.bytesAfter[i] = static_cast<uint8_t>(i * 7 + (i == 12 ? 1 : 0));
    }
    r.asFound = run(start, 0.02, 0.04, 0.0008);  // output 0.125 … 0.375 % high: fails
    DacFit fit;
    fit.probes = {{5000, 5.3001}, {19000, 20.1011}};
    fit.bsl = 3780;
    fit.bsh = 18812;
    fit.saved = true;
    fit.outcome = "当前板卡DAC校准成功。";
    fit.atMs = start + 20000;
    r.dacFits.push_back(fit);
    DacFit failed;
    failed.probes = {{5000, 0.0}};
    failed.outcome = "电流表读数失败";
    failed.atMs = start + 25000;
    r.dacFits.push_back(failed);
    r.collects = {{Collect::Kind::Point, 0, 0.0, 1021.5, start + 30000},
                  {Collect::Kind::Point, 4, 1.6, 431234.25, start + 31000},
                  {Collect::Kind::NormLow, 0, 0.0, 1021.5, start + 32000},
                  {Collect::Kind::NormHigh, 0, 1.6, 431234.25, start + 33000}};
    r.asLeft = run(start + 40000, 0.0012, 0.0, -0.0001);  // within 0.0075 %
    r.toolVersion = "KW21V1.04";
    r.reference = {"压力校验仪 CPC-1", "R-7781", "2026-03-31"};
    r.ambientC = 22.5;
    r.operatorName = "王工";
    r.station = "line-3";
    r.endedMs = start + 60000;
    return r;
}

// Standards from the register as a run used them.
inline Standard referenceStandard() {
    return {"压力控制器 PC-2", "reference", "R-9001", "CAL-2025-117", "2025-06-01", "2026-06-01", "0.02%span", 2, 0.00001};
}
inline Standard meterStandard() {
    return {"KW21 电流表", "ammeter", "KW21-0007", "CAL-2025-118", "2025-05-10", "2026-05-10", "2uA", 2, 0.0001};
}

// The same session kept with what the register brought: the standards used
// (the meter past its due date, allowed with a reason), the readings over each
// point's dwell (of unequal numbers, one point with a single reading, one
// with none), the as-left run under a guard band with its reading's resolution.
inline Record sampleWithStandards(int64_t boardId = 12345, UtcMs start = 1'700'000'000'000, const std::string& serial = "SN-0042") {
    Record r = sampleRecord(boardId, start, serial);
    r.standards = {{StandardUsed::Role::Reference, referenceStandard(), ""},
                   {StandardUsed::Role::Meter, meterStandard(), "电流表送检中，主管同意使用至月底"}};
    for (VerificationRun* run : {&*r.asFound, &*r.asLeft}) {
        for (size_t i = 0; i < run->points.size(); ++i) {
            Point& p = run->points[i];
            const size_t n = i == 3 ? 1 : i == 4 ? 0 : 10 - i;
            for (size_t k = 0; k < n; ++k) p.samplesMa.push_back(p.currentMa + 0.0001 * (double(k % 3) - 1));
            for (size_t k = 0; k + 1 < n; ++k) p.samplesValue.push_back(p.reading + 0.00001 * double(k % 2));
        }
    }
    r.asLeft->rule = DecisionRule::GuardBand;
    r.asLeft->readingResolution = 0.0001;
    return r;
}

}  // namespace qm7rt::records::testing
