// libFuzzer's entry point, bound to one harness by QM7RT_FUZZ_HARNESS.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qm7rt::fuzz::QM7RT_FUZZ_HARNESS(data, size);
}
