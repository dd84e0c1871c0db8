#include "connection/connection.h"

#include <optional>
#include <string>
#include <vector>

#include "context/unlock.h"
#include "form/form.h"
#include "protocol/kw21_protocol.h"
#include "toolmeter/toolmeter.h"

namespace qm7rt {

namespace {

constexpr const char* kCaptionConnected = "/已建立连接!";
constexpr const char* kScanning = "正在扫描本机所有可用端口，正在扫描第：";
constexpr const char* kListed = "扫描结束，已列举在COM列表框。";
constexpr const char* kNothingFound = "没有找见可用端口和KW21调试工具，本次操作退出。";
constexpr const char* kReadAllNext = "请继续点击 全部读取更新 ";
constexpr const char* kConnectFailed = "连接失败，请检查端口是否正确，调试器是否正常！";
constexpr int kSettleMs = 20;
// The scan waits longer for a version than the connect (the table's time-out).
constexpr int kScanVersionMs = 600;

void stopMeterPolls(form::Form& f) {
    f.Timer_amp.stop();
    f.Timer_VOT.stop();
}

std::string selectedPort(const form::ComboBox& com) {
    const int i = com.selectedIndex();
    return i >= 0 ? com.items()[static_cast<size_t>(i)] : com.text();
}

// A sentence for the message panel about a port that could not be opened.
std::string openFailureText(const OpenFailure& failure) {
    const std::string text = "无法打开端口" + failure.port;
    switch (failure.error) {
    case PortError::PermissionDenied:
        return text + "：没有权限。请把当前用户加入拥有该设备的用户组（通常是 dialout：sudo usermod -aG dialout $USER），然后重新登录。";
    case PortError::Busy:
        return text + "：端口正被其他程序占用，请关闭该程序后再试。";
    case PortError::NotFound:
        return text + "：设备不存在或已被拔出。";
    default:
        return failure.systemText.empty() ? text + "。" : text + "：" + failure.systemText;
    }
}

// A port refused for a reason the user can fix (group membership, another
// program) is worth a sentence even where the ports are otherwise skipped.
bool userCanFix(PortError e) { return e == PortError::PermissionDenied || e == PortError::Busy; }

// The first such refusal, for the closing message of a scan or connect.
struct Refusal {
    std::optional<OpenFailure> first;
    void note(const SerialPort& port) {
        if (!first && userCanFix(port.lastError())) first = port.openFailure();
    }
    std::string after(const std::string& message) const {
        return first ? message + openFailureText(*first) : message;
    }
};

// The tool is the one whose version answer this is.
bool isVersion(const Result<std::string>& answer) { return answer && *answer == protocol::kVersionAnswer; }

// The caption says "connected" only while the last scan or connect found the
// tool, once, after the program's name and version.
void markDisconnected(form::Form& f) {
    f.setCaption(form::kWindowCaption);
    f.Command_LJ_EVM.setBackColor(form::kButtonFace);
}

bool saysConnected(const form::Form& f) {
    const std::string& caption = f.caption();
    const std::string tail = kCaptionConnected;
    return caption.size() >= tail.size() && caption.compare(caption.size() - tail.size(), tail.size(), tail) == 0;
}

// A transaction failed because the tool's port is gone (a cable pulled): the
// window stops saying it is connected and says what to do. A scan or connect
// under way has already stopped saying so and gives its own result.
void watchToolPort(Context& ctx, const Transaction& t) {
    if (t.end == TransactionEnd::Answer || !saysConnected(ctx.form) || !toolPortGone(ctx)) return;
    markDisconnected(ctx.form);
    ctx.status(portGoneText(ctx.link.port().portName()));
}

void connectionFollowUp(Context& ctx) {
    form::Form& f = ctx.form;
    f.setCaption(std::string(form::kWindowCaption) + kCaptionConnected);
    ctx.status("当前端口" + selectedPort(f.Com) + "与调试器连接成功！");
    Command_A_READ_Click(ctx);
    Command_V_READ_Click(ctx);
    f.Command_LJ_EVM.setBackColor(form::kGreen);
    Command_A_READ_Click(ctx);
    Command_V_READ_Click(ctx);
    // Not examined.
    (void)ctx.link.ask(tool::kMetersToBoard);
}

// The scan's try of the port just listed; true when the tool answered there.
bool tryListedPort(Context& ctx) {
    form::Form& f = ctx.form;
    SerialPort& port = ctx.link.port();
    f.Com.setSelectedIndex(f.Com.count() - 1);
    ctx.status(kListed);
    // The selection has normally opened it already; a second open changes nothing.
    port.setPortName(f.Com.text());
    port.open();
    f.Command1_find_com.setBackColor(form::kGreen);
    ctx.wait(kSettleMs);
    if (isVersion(ctx.link.ask(tool::kVersion, {}, kScanVersionMs))) {
        connectionFollowUp(ctx);
        f.progressBar.setValue(0);
        ctx.status(f.status() + kReadAllNext);
        return true;
    }
    port.close();
    return false;
}

}  // namespace

void Com_Click(Context& ctx) {
    form::ComboBox& com = ctx.form.Com;
    // Nothing selected (a text typed that is no entry): the port stays as it is.
    if (com.selectedIndex() < 0) return;
    SerialPort& port = ctx.link.port();
    if (port.isOpen()) port.close();
    port.setPortName(selectedPort(com));
    port.clearError();
    if (!port.open()) ctx.status(openFailureText(port.openFailure()));
}

void Command1_find_com_Click(Context& ctx) {
    form::Form& f = ctx.form;
    SerialPort& port = ctx.link.port();
    const std::vector<std::string> candidates = ctx.candidatePorts ? ctx.candidatePorts() : std::vector<std::string>{};

    stopMeterPolls(f);
    markDisconnected(f);
    // One step per candidate; a maximum of 0 would turn the bar into a busy indicator.
    f.progressBar.setMaximum(candidates.empty() ? 1 : static_cast<double>(candidates.size()));
    f.Com.clear();
    if (port.isOpen()) port.close();

    Refusal refusal;
    for (size_t i = 0; i < candidates.size(); ++i) {
        port.setPortName(candidates[i]);
        port.clearError();
        if (port.open()) {
            port.close();
            f.Com.addItem(candidates[i]);
            if (tryListedPort(ctx)) return;
        } else {
            refusal.note(port);
        }
        const int position = static_cast<int>(i) + 1;
        f.progressBar.setValue(position);
        ctx.status(kScanning + std::to_string(position));
    }
    ctx.status(refusal.after(kNothingFound));
    f.progressBar.setValue(0);
}

void Command_LJ_EVM_Click(Context& ctx) {
    form::Form& f = ctx.form;
    SerialPort& port = ctx.link.port();
    stopMeterPolls(f);
    ctx.status("");
    markDisconnected(f);

    Refusal refusal;
    for (int i = 0; i < f.Com.count(); ++i) {
        // An entry selected already raises no event, yet the port may be
        // another one by now (the scan leaves it on the last port it tried).
        if (f.Com.selectedIndex() == i)
            Com_Click(ctx);
        else
            f.Com.setSelectedIndex(i);
        if (!port.isOpen()) refusal.note(port);
        ctx.wait(kSettleMs);
        if (isVersion(ctx.link.ask(tool::kVersion))) {
            connectionFollowUp(ctx);
            return;
        }
    }
    ctx.status(refusal.after(kConnectFailed));
}

void wireConnection(Context& ctx) {
    form::Form& f = ctx.form;
    Context* c = &ctx;
    // Both buttons show their result in colour.
    f.Command1_find_com.graphicalStyle = true;
    f.Command_LJ_EVM.graphicalStyle = true;
    f.Com.onSelect([c] { Com_Click(*c); });
    f.Command1_find_com.onClick([c] { Command1_find_com_Click(*c); });
    f.Command_LJ_EVM.onClick([c] { Command_LJ_EVM_Click(*c); });
    ctx.link.addObserver([c](const Transaction& t) { watchToolPort(*c, t); });
}

}  // namespace qm7rt
