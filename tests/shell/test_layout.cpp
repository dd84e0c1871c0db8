// Layout scaling: the design record in the tags, the rescale from it on every
// client-size change, and the page switch after it.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "form/form.h"
#include "shell/shell.h"
#include "shell_fixture.h"

namespace qm7rt {
namespace {

using form::Geometry;

constexpr double kW = shell::kDesignClientWidth;
constexpr double kH = shell::kDesignClientHeight;

// Every control's place and font, to compare whole layouts.
struct Placed {
    std::string name;
    bool hasGeometry;
    Geometry g;
    bool hasFont;
    double pt;
    bool operator==(const Placed&) const = default;
};

std::vector<Placed> layoutOf(const form::Form& f) {
    std::vector<Placed> out;
    for (const form::Control* c : f.controls())
        out.push_back({c->name(), c->hasGeometry(), c->geometry(), c->hasFont(), c->font().pointSize});
    return out;
}

void PrintTo(const Placed& p, std::ostream* os) {
    *os << p.name << " " << p.g.x << "," << p.g.y << " " << p.g.w << "x" << p.g.h << " font " << p.hasFont << "/"
        << p.pt;
}

// The window at its design size with a few controls at known places.
void designLayout(form::Form& f) {
    f.frmTest.setGeometry({0, 0, kW, kH});
    f.Picture0.setGeometry({-75000, 360, 15135, 7935});
    f.Picture1.setGeometry({0, 480, 15135, 7815});
    f.Text_dsl.setGeometry({1320, 600, 975, 375});
    f.Text_dsl.setFont({"宋体", 12, false});
    f.Label14.setGeometry({120, 660, 1095, 255});
    f.Label14.setFont({"宋体", 10.5, false});
    f.StatusBar1.setGeometry({0, 8715, 15135, 375});
}

class LayoutTest : public ::testing::Test {
protected:
    LayoutTest() {
        designLayout(f);
        recordReferenceLayout(f);
    }
    form::Form f;
};

TEST_F(LayoutTest, RecordWritesTheTagsInTheDefaultNumberForm) {
    EXPECT_EQ(f.Text_dsl.tag, "1320 600 975 375 12");
    EXPECT_EQ(f.Label14.tag, "120 660 1095 255 10.5");
    EXPECT_EQ(f.Picture0.tag.rfind("-75000 360 15135 7935 ", 0), 0u) << f.Picture0.tag;
    // Controls without a place (the timers) carry no record.
    for (const form::Timer* t : f.timers()) EXPECT_EQ(t->tag, "") << t->name();
    // The window has no record of its own font or place, only the client size.
    auto ref = shell::referenceClientSize(f);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->width, 15135);
    EXPECT_EQ(ref->height, 9090);
}

TEST(ReferenceTag, FontlessControlsEndWithASpaceAndPlacelessOnesAreEmpty) {
    form::Frame panel{"panel", nullptr, form::Kind::Panel};
    EXPECT_EQ(shell::referenceTag(panel), "");
    panel.setGeometry({-75000, 360, 15135, 7935});
    EXPECT_EQ(shell::referenceTag(panel), "-75000 360 15135 7935 ");
    panel.setFont({"", 14.25, false});
    EXPECT_EQ(shell::referenceTag(panel), "-75000 360 15135 7935 14.25");
    form::Timer timer{"timer", nullptr};
    EXPECT_EQ(shell::referenceTag(timer), "");
}

TEST(RecordReference, ClientSizeIsTakenToTheNearestTwip) {
    form::Form f;
    designLayout(f);
    f.frmTest.setGeometry({0, 0, 15135.4, 9089.6});
    recordReferenceLayout(f);
    auto ref = shell::referenceClientSize(f);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->width, 15135);
    EXPECT_EQ(ref->height, 9090);
    rescaleLayout(f, 15135, 9090);
    EXPECT_EQ(f.Text_dsl.geometry(), (Geometry{1320, 600, 975, 375}));
}

struct RescaleCase {
    const char* what;
    double w, h;
    Geometry dsl;    // Text_dsl, designed at 1320,600 975x375, 宋体 12
    double dslPt;
    double labelPt;  // Label14, 10.5 pt
    double pictureX; // Picture0, designed at -75000
};

class RescaleTable : public LayoutTest, public ::testing::WithParamInterface<RescaleCase> {};

TEST_P(RescaleTable, ControlsFollowTheClientSizeAndFontsTheSmallerRatio) {
    const RescaleCase& c = GetParam();
    rescaleLayout(f, c.w, c.h);
    const Geometry& g = f.Text_dsl.geometry();
    EXPECT_DOUBLE_EQ(g.x, c.dsl.x);
    EXPECT_DOUBLE_EQ(g.y, c.dsl.y);
    EXPECT_DOUBLE_EQ(g.w, c.dsl.w);
    EXPECT_DOUBLE_EQ(g.h, c.dsl.h);
    EXPECT_DOUBLE_EQ(f.Text_dsl.font().pointSize, c.dslPt);
    EXPECT_EQ(f.Text_dsl.font().family, "宋体");
    EXPECT_DOUBLE_EQ(f.Label14.font().pointSize, c.labelPt);
    EXPECT_DOUBLE_EQ(f.Picture0.geometry().x, c.pictureX);
    // The record is never rewritten.
    EXPECT_EQ(f.Text_dsl.tag, "1320 600 975 375 12");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RescaleTable,
    ::testing::Values(
        RescaleCase{"twice the width", 2 * kW, kH, {2640, 600, 1950, 375}, 12, 10.5, -150000},
        RescaleCase{"one and a half the height, wider still", 2 * kW, 1.5 * kH, {2640, 900, 1950, 562.5}, 18, 15.75,
                    -150000},
        // By the height alone the texts would outgrow controls that only
        // grew with the width: fonts follow the smaller ratio.
        RescaleCase{"one and a half the height, narrower", 0.8 * kW, 1.5 * kH, {1056, 900, 780, 562.5}, 9.6, 8.4,
                    -60000},
        RescaleCase{"1024x768", 15360, 11520, {1320 * (15360 / kW), 600 * (11520 / kH), 975 * (15360 / kW),
                    375 * (11520 / kH)}, 12 * (15360 / kW), 10.5 * (15360 / kW), -75000 * (15360 / kW)},
        RescaleCase{"design size", kW, kH, {1320, 600, 975, 375}, 12, 10.5, -75000},
        // An empty client area squeezes every control to nothing; fonts refuse size 0.
        RescaleCase{"minimized", 0, 0, {0, 0, 0, 0}, 12, 10.5, 0}),
    shelltest::caseName);

TEST_F(LayoutTest, BackToDesignSizeRestoresEveryControlExactly) {
    const auto design = layoutOf(f);
    rescaleLayout(f, 2 * kW, 1.5 * kH);
    ASSERT_NE(layoutOf(f), design);
    rescaleLayout(f, 7000, 4000);
    rescaleLayout(f, kW, kH);
    EXPECT_EQ(layoutOf(f), design);
}

TEST_F(LayoutTest, ManyResizesThenOneEqualOneResize) {
    form::Form once;
    designLayout(once);
    recordReferenceLayout(once);
    rescaleLayout(once, 20000, 11000);

    for (auto [w, h] : std::vector<std::pair<double, double>>{{30270, 13635}, {1234, 987}, {0, 0}, {15135, 9090},
                                                             {21000.5, 8000.25}, {20000, 11000}})
        rescaleLayout(f, w, h);
    EXPECT_EQ(layoutOf(f), layoutOf(once));
}

TEST_F(LayoutTest, MinimizedAndRestoredLosesNothing) {
    const auto design = layoutOf(f);
    rescaleLayout(f, 0, 0);
    for (const form::Control* c : f.controls()) {
        if (c == &f.frmTest || c->tag.empty() || c->kind() == form::Kind::StatusBar) continue;
        EXPECT_EQ(c->geometry(), (Geometry{0, 0, 0, 0})) << c->name();
    }
    rescaleLayout(f, kW, kH);
    EXPECT_EQ(layoutOf(f), design);
}

TEST_F(LayoutTest, ControlsWithoutPlaceOrFontAreLeftAlone) {
    std::vector<const form::Control*> fontless;
    for (const form::Control* c : f.controls())
        if (!c->hasFont()) fontless.push_back(c);
    rescaleLayout(f, 2 * kW, 1.5 * kH);
    for (const form::Timer* t : f.timers()) {
        EXPECT_FALSE(t->hasGeometry()) << t->name();
        EXPECT_EQ(t->tag, "") << t->name();
    }
    for (const form::Control* c : fontless) EXPECT_FALSE(c->hasFont()) << c->name() << " got a font";
}

TEST_F(LayoutTest, DockedStatusBarKeepsToTheBottomAtFullWidth) {
    rescaleLayout(f, 2 * kW, 1.5 * kH);
    EXPECT_EQ(f.StatusBar1.geometry(), (Geometry{0, 1.5 * kH - 562.5, 2 * kW, 562.5}));
    rescaleLayout(f, kW, kH);
    EXPECT_EQ(f.StatusBar1.geometry(), (Geometry{0, 8715, 15135, 375}));
}

// Tags read by the rescale's own rules, whoever wrote them.
struct TagCase {
    const char* tag;
    Geometry expected;  // at twice the width and twice the height
    double pt;          // font designed at 12
};

class TagRules : public LayoutTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(TagRules, FieldsRunToTheNextSpace) {
    f.Text_dsl.tag = GetParam().tag;
    rescaleLayout(f, 2 * kW, 2 * kH);
    EXPECT_EQ(f.Text_dsl.geometry(), GetParam().expected);
    EXPECT_DOUBLE_EQ(f.Text_dsl.font().pointSize, GetParam().pt);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, TagRules,
    ::testing::Values(TagCase{"100 200 300 400 9", {200, 400, 600, 800}, 18},
                      // Without a fifth field, or with one that is no number, the font stays.
                      TagCase{"100 200 300 400 ", {200, 400, 600, 800}, 12},
                      TagCase{"100 200 300 400 big", {200, 400, 600, 800}, 12},
                      // A field without a space after it counts as 0.
                      TagCase{"100 200 300 400", {200, 400, 600, 0}, 12},
                      TagCase{"100 200 300", {200, 400, 0, 0}, 12},
                      // No record: the control is not moved.
                      TagCase{"", {1320, 600, 975, 375}, 12}));

TEST_F(LayoutTest, FontsRefusedByTheToolkitStay) {
    f.Text_dsl.tag = "100 200 300 400 -3";
    rescaleLayout(f, kW, kH);
    EXPECT_DOUBLE_EQ(f.Text_dsl.font().pointSize, 12);
    EXPECT_EQ(f.Text_dsl.geometry(), (Geometry{100, 200, 300, 400}));
}

struct PageCase {
    int tab;
    const form::Frame form::Form::*shown;
    const form::Frame form::Form::*hidden;
};

class PageAfterResize : public LayoutTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageAfterResize, SelectedPageStaysInView) {
    f.SSTab1.setCurrent(GetParam().tab);
    f.pageSwitch(GetParam().tab);
    shell::windowResized(f, 2 * kW, 1.5 * kH);
    const form::Frame& shown = f.*(GetParam().shown);
    const form::Frame& hidden = f.*(GetParam().hidden);
    EXPECT_EQ(shown.geometry().x, 0);
    EXPECT_EQ(shown.geometry().w, 2 * 15135);
    EXPECT_EQ(hidden.geometry().x, -75000);
    // Minimized and restored again: still the same page.
    shell::windowResized(f, 0, 0);
    shell::windowResized(f, kW, kH);
    EXPECT_EQ(shown.geometry().x, 0);
    EXPECT_EQ(hidden.geometry().x, -75000);
}

INSTANTIATE_TEST_SUITE_P(Tabs, PageAfterResize,
                         ::testing::Values(PageCase{0, &form::Form::Picture0, &form::Form::Picture1},
                                           PageCase{1, &form::Form::Picture1, &form::Form::Picture0}),
                         [](const auto& info) { return info.param.tab == 0 ? "ToolMeterPage" : "CalibrationPage"; });

// Start-up records the design before anything moves a control: back at the
// design size the window looks exactly as built, only the pages switched.
TEST(StartUpRecord, DesignSizeAfterStartUpIsTheBuiltLayout) {
    shelltest::TempDir program, config;
    shelltest::StationRun run(program.str(), config.str());
    form::Form built;
    run.station.startUp();
    shell::windowResized(run.station.form, kW, kH);
    auto now = layoutOf(run.station.form);
    const auto design = layoutOf(built);
    // The records page follows the designed controls.
    ASSERT_EQ(now.size(), design.size() + run.station.records.c.all().size());
    now.resize(design.size());
    ASSERT_FALSE(now.empty());
    for (size_t i = 0; i < now.size(); ++i) {
        Placed a = now[i], b = design[i];
        if (a.name == "Picture0" || a.name == "Picture1") a.g.x = b.g.x = 0;
        EXPECT_EQ(a, b);
    }
    EXPECT_EQ(run.station.form.Picture1.geometry().x, 0);
    EXPECT_EQ(run.station.form.Picture0.geometry().x, -75000);
}

}  // namespace
}  // namespace qm7rt
