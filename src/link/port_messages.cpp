/*
 * Builds the message-panel sentence for a port that would not open: each known failure kind gets
 * its own advice, and any other kind falls back to the system's words, or to none.
 */
#include "link/port_messages.h"

namespace qm7rt {

std::string describeOpenFailure(const std::string& port, PortError error, const std::string& systemText) {
    std::string text = "无法打开端口" + port;
    switch (error) {
    case PortError::PermissionDenied:
        return text + "：没有权限。请把当前用户加入拥有该设备的用户组（通常是 dialout：sudo usermod -aG dialout $USER），然后重新登录。";
    case PortError::Busy:
        return text + "：端口正被其他程序占用，请关闭该程序后再试。";
    case PortError::NotFound:
        return text + "：设备不存在或已被拔出。";
    default:
        return systemText.empty() ? text + "。" : text + "：" + systemText;
    }
}

}  // namespace qm7rt
