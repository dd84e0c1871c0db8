// Normalization: the raw ADC value collected at the zero and at the
// full-scale input, written with both standard values, then recompute.
#pragma once

#include "context/context.h"

namespace qm7rt::calib {

// Nothing is written when the raw value cannot be read; a box of the four that
// the number rule refuses, or equal raw values, get write-all's message.
inline constexpr const char* kMsgRawReadFailed = "读取板卡ADC值失败，本次采集没有写入数据。";

// Command_gyh_cjl (high = false) and Command_gyh_cjh (high = true).
void collectNormalization(Context& ctx, bool high);

}  // namespace qm7rt::calib
