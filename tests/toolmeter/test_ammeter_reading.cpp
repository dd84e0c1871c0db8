// The ammeter reading as the poll shows it: three decimals for a number, any
// other answer as it came. A scripted tool gives exactly the answers wanted.
#include <gtest/gtest.h>

#include <map>

#include "form/message_box.h"
#include "link/scripted_port.h"
#include "station/station.h"

namespace qm7rt::testing {
namespace {

struct ScriptedStation {
    TestClock clock;
    ScriptedPort port{clock};
    RecordingMessageBox msgbox;
    Station station{port, clock, msgbox};
    std::map<std::string, std::string> answers;  // a command missing here goes unanswered

    ScriptedStation() {
        port.onRequest = [this](const Bytes& request, int) {
            const std::string text = unscrambleRequest(request);
            const std::string command = text.substr(1, text.size() - 2);
            auto it = answers.find(command);
            if (it == answers.end()) return;
            port.deliver(clock.nowMs() + 3, scrambleReply(frameText(it->second), replyOffsetFor(request)));
        };
        station.startUp();
        port.open();
    }
};

TEST(AmmeterReading, PollShowsThreeDecimalsAndTextAmpFollows) {
    struct Case {
        const char* answer;  // nullptr: the tool stays silent
        const char* shown;
    } cases[] = {
        {"4.0123", "4.012"},
        {"4.0125", "4.013"},     // halves away from zero
        {"-1.23456", "-1.235"},
        {"20", "20.000"},
        {"0", "0.000"},
        {"-0.0004", "0.000"},    // no sign on a reading that shows as zero
        {"OVER", "OVER"},        // not a number: as the tool sent it
        {"12mA", "12mA"},
        {"", ""},
        {nullptr, "Err"},
    };
    ScriptedStation s;
    auto& f = s.station.form;
    f.Timer_amp.setInterval(300);
    f.Timer_amp.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "(silent)");
        s.answers.clear();
        if (c.answer) s.answers["A_ADP"] = c.answer;
        f.Text_AMP.setText("-------");
        s.station.waitMs(300);
        EXPECT_EQ(f.Text_A_ADP.text(), c.shown);
        EXPECT_EQ(f.Text_AMP.text(), c.shown);
    }
}

TEST(AmmeterReading, TheReadButtonShowsTheReadingUnformatted) {
    ScriptedStation s;
    s.answers = {{"A_ADL", "1"}, {"A_ADH", "2"}, {"A_DSL", "3"}, {"A_DSH", "4"}, {"A_ADP", "4.0123"}};
    s.station.form.Text_AMP.setText("-------");
    s.station.userEvent([&] { s.station.form.Command_A_READ.runHandler(); });
    EXPECT_EQ(s.station.form.Text_A_ADP.text(), "4.0123");
    // Text_AMP waits for the poll.
    EXPECT_EQ(s.station.form.Text_AMP.text(), "-------");
    s.station.waitMs(300);
    EXPECT_EQ(s.station.form.Text_AMP.text(), "4.012");
}

}  // namespace
}  // namespace qm7rt::testing
