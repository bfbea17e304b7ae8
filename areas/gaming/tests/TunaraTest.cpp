// The tuning page as the user meets it, by pointer through the X server, in
// the frame that the game panel gives it and with the gaming page's models
// over the stand-in driver: the agreement first, then edits staged by the
// rows' switches and sliders and settled by the frame's Apply (into the
// driver for the global entry, into the game's saved tuning for a game),
// Discard and Reset; the gauges and the heat map follow the driver.
#include "areas/gaming/pages/GameManager.h"

#include "areas/gaming/pages/TunaraModels.h"
#include "areas/gaming/pages/TunaraUI.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/gaming/tests/support/PageMachine.h"
#include "areas/gaming/tests/support/TunaraTestSupport.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/XInput.h"
#include "tests/ui/controls/ControlScene.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlContext>
#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PageTest;
using KxTest::ControlScene;
using KxTest::WaitWithEvents;
using TunaraTest::Driver;
using TunaraTest::DriverFeature;
using UI_GameManager::AppModel;
using UI_GameManager::GameManager;
using UI_GameManager::GameManagerModel;
using UI_GameManager::TunaraProfileModel;
using UI_GameManager::TunaraRangeModel;

// tuning.json: adapter 0 has tuning interface version 5 with a power limit,
// 2 version 6 with absolute settings.
constexpr int kV5 = 0;
constexpr int kV6 = 2;
// Adapter 3 has relative clock and power settings (version 6).
constexpr int kRelative = 3;

class TunaraDocument : public ::testing::Test {
protected:
    // The page for an entry (nullptr: the global one) and adapter, or with
    // nothing selected yet; the agreement accepted before or not.
    void Open(const char* game, int adapter, bool agreed = true, bool select = true)
    {
        // The driver's machine as a faulty driver gives it, when a test says so.
        page = editMachine ? std::make_unique<PageMachine>(
                                 [this] {
                                     VyxTest::UseFixture("tuning.json");
                                     editMachine();
                                 },
                                 std::vector<RuntimeGame>{Game("Alpha"), Game("Beta")})
                           : std::make_unique<PageMachine>("tuning.json");
        velar = ServiceLocator::GetVelar3DRuntime();
        ASSERT_EQ(velar->Initialize(), 0);
        velar->Preload();
        if (agreed) {
            UI_GameManager::TunaraUI earlier;
            ASSERT_TRUE(static_cast<UI_GameManager::ITunaraUI&>(earlier).AcceptEula());
        }
        adapter_ = adapter;
        scene = std::make_unique<ControlScene>("tunara-page.qml", QStringList(), false, [&](QQmlContext* context) {
            ui = std::make_unique<GameManager>();
            ui->RegisterQmlTypes();
            ASSERT_EQ(ui->ConnectModel(context, Foundations::LauncherShell), 0);
            model = ui->Model();
            if (select)
                Select(game, adapter);
        });
        ASSERT_TRUE(scene->Loaded());
        ASSERT_TRUE(user.Available()) << user.Error();
        ASSERT_TRUE(!select || Profile());
        panel = scene->Item("gmAppPanel");
        ASSERT_TRUE(panel);
    }
    ~TunaraDocument() override { Close(); }
    // The page goes first, then the gaming page's models, then the machine.
    void Close()
    {
        if (scene && scene->Loaded()) {
            scene->ExpectNoWarnings();
            Named("pageLoader")->setProperty("active", false);
        }
        if (ui)
            ui->Unload(Foundations::LauncherShell);
        ReleaseDeferred();
        scene.reset();
        ui.reset();
        if (velar)
            velar->Destroy();
        velar = nullptr;
        page.reset();
    }

    // As the game list and the panel's menu select: the GPU, then the entry.
    void Select(const char* game, int adapter)
    {
        adapter_ = adapter;
        model->gpuChanged(Bdf());
        QString guid = QString::fromLatin1(GameManager::GlobalId);
        for (QObject* object : model->apps())
            if (auto* app = qobject_cast<AppModel*>(object); game && app->title() == QString::fromUtf8(game))
                guid = app->guid();
        model->appChanged(guid);
    }
    int Bdf() const { return GpuRuntimeTest::Bdf(adapter_); }
    TunaraProfileModel* Profile() const { return qobject_cast<TunaraProfileModel*>(model->tunaraProfile()); }
    TunaraRangeModel* Range(int id) const
    {
        for (QObject* object : Profile()->RangeModels())
            if (auto* range = qobject_cast<TunaraRangeModel*>(object); range && range->id() == id)
                return range;
        ADD_FAILURE() << "no feature " << id;
        return nullptr;
    }
    // A feature shown with a usable slider, or with a switch.
    TunaraRangeModel* Feature(bool withSwitch, int other = -1) const
    {
        for (QObject* object : Profile()->RangeModels()) {
            auto* range = qobject_cast<TunaraRangeModel*>(object);
            if (range->id() == other || range->max() == range->min())
                continue;
            if (withSwitch ? range->enableDisableVisible()
                           : range->rangeVisible() && (range->enableDisableValue() || range->controlEnabled()))
                return range;
        }
        ADD_FAILURE() << "no feature " << (withSwitch ? "with a switch" : "with a slider");
        return nullptr;
    }
    // An item of the window by name, through the visual tree (the scroll
    // area's content hangs below its view).
    QQuickItem* Named(const QString& name) const
    {
        std::vector<QQuickItem*> open{scene->Window()->contentItem()};
        while (!open.empty()) {
            QQuickItem* item = open.back();
            open.pop_back();
            if (item->objectName() == name)
                return item;
            for (QQuickItem* child : item->childItems())
                open.push_back(child);
        }
        return nullptr;
    }
    QQuickItem* Panel(const char* button) const { return panel->property(button).value<QQuickItem*>(); }
    bool Shows(QQuickItem* item) const { return item && item->isVisible(); }
    std::string Text(const QString& name) const
    {
        QQuickItem* item = Named(name);
        return item ? item->property("text").toString().toStdString() : std::string("<no item>");
    }

    // A point of an item on the screen, once the window has laid out and
    // drawn what the last changes asked for (a rendering of the window runs
    // the pending layout), so that the point is where the user sees it.
    QPoint ScreenPoint(QQuickItem* item, double fx, double fy)
    {
        scene->Scene().Grab();
        return item->mapToGlobal(QPointF(item->width() * fx, item->height() * fy)).toPoint();
    }
    void Click(QPoint point) { user.Click(point.x(), point.y()); }
    void Click(QQuickItem* item) { Click(ScreenPoint(item, 0.5, 0.5)); }
    // Clicks the frame's button once it shows.
    void ClickButton(const char* button)
    {
        ASSERT_TRUE(WaitWithEvents([&] { return Shows(Panel(button)); })) << button;
        Click(Panel(button));
    }

    std::unique_ptr<PageMachine> page;
    Runtime::Velar3DRuntime* velar = nullptr;
    std::unique_ptr<GameManager> ui;
    GameManagerModel* model = nullptr;
    std::unique_ptr<ControlScene> scene;
    QQuickItem* panel = nullptr;
    KxTest::XInput user;
    int adapter_ = kV5;
    std::function<void()> editMachine;
};

// Until the user accepts the agreement only its page shows (the frame's
// Reset with it); the click on Accept shows the tuning content at once, and
// the acceptance is kept for the next start.
TEST_F(TunaraDocument, TheAgreementShowsUntilAccepted)
{
    Open(nullptr, kV5, false);
    QQuickItem* agreement = Named("tunaraEulaPage");
    QQuickItem* content = Named("tunaraScroll");
    ASSERT_TRUE(agreement && content);
    EXPECT_TRUE(agreement->isVisible());
    EXPECT_FALSE(content->isVisible());
    EXPECT_FALSE(Text("tunaraEulaText").empty());
    EXPECT_TRUE(Shows(Panel("defaultButton")));
    EXPECT_FALSE(Shows(Panel("applyButton")) || Shows(Panel("discardButton")));
    EXPECT_TRUE(panel->property("appDescription").toString().startsWith(
        "View and configure the default fan and clock speeds for your games/applications.\n\n"));
    EXPECT_FALSE(UI_GameManager::TunaraUI().IsEulaAccepted());
    // The frame's Reset asks even so.
    QQuickItem* no = Named("dialogButton2");
    ASSERT_TRUE(no);
    ClickButton("defaultButton");
    ASSERT_TRUE(WaitWithEvents([&] { return no->isVisible(); }));
    Click(no);
    ASSERT_TRUE(WaitWithEvents([&] { return !no->isVisible(); }));
    EXPECT_TRUE(agreement->isVisible());

    Click(Named("tunaraAccept"));
    ASSERT_TRUE(WaitWithEvents([&] { return content->isVisible() && !agreement->isVisible(); }));
    EXPECT_TRUE(model->eulaIsOK());
    EXPECT_TRUE(Shows(Named("tunaraRow" + QString::number(Feature(false)->id()))));
    EXPECT_TRUE(UI_GameManager::TunaraUI().IsEulaAccepted()) << "the registry keeps the acceptance";
}

// A switch and a slider staged by pointer stay pending (nothing written)
// until Apply, which takes them to the driver for the global entry and into
// the game's saved tuning (driver untouched) for a game.
TEST_F(TunaraDocument, StagedEditsReachTheirTargetOnApply)
{
    for (const char* game : {static_cast<const char*>(nullptr), "Alpha"}) {
        SCOPED_TRACE(game ? game : "global");
        Close(); // each round on a machine of its own
        Open(game, kV5);
        const TunaraGpuSettings before = Driver(kV5);
        TunaraRangeModel* slid = Feature(false);
        ASSERT_TRUE(slid);
        TunaraRangeModel* switched = Feature(true, slid->id());
        ASSERT_TRUE(switched);
        const int slidId = slid->id();
        const int switchedId = switched->id();
        const int original = slid->currentValue();
        const bool wasOn = switched->enableDisableValue();

        Click(Named("tunaraSwitch" + QString::number(switchedId)));
        ASSERT_TRUE(WaitWithEvents([&] { return switched->enableDisableValue() != wasOn; }));
        EXPECT_TRUE(WaitWithEvents([&] { return Shows(Panel("applyButton")) && Shows(Panel("discardButton")); }));

        QQuickItem* slider = Named("tunaraSlider" + QString::number(slidId));
        ASSERT_TRUE(slider);
        const double towards = original - slid->min() > (slid->max() - slid->min()) / 2 ? 0.15 : 0.85;
        Click(ScreenPoint(slider, towards, 0.5));
        ASSERT_TRUE(WaitWithEvents([&] { return slid->currentValue() != original; }));
        const int wanted = slid->currentValue();
        EXPECT_EQ(slider->property("value").toInt(), wanted);
        EXPECT_GE(wanted, slid->min());
        EXPECT_LE(wanted, slid->max());
        EXPECT_TRUE(Profile()->HasChanges());
        EXPECT_EQ(Driver(kV5), before) << "staged edits write nothing";

        ClickButton("applyButton");
        ASSERT_TRUE(WaitWithEvents([&] { return !Profile()->HasChanges(); }));
        EXPECT_TRUE(WaitWithEvents([&] { return !Shows(Panel("applyButton")) && !Shows(Panel("discardButton")); }));
        if (!game) {
            EXPECT_EQ(DriverFeature(kV5, slidId).current, wanted);
            EXPECT_EQ(DriverFeature(kV5, switchedId).enableDisableValue, !wasOn);
        } else {
            EXPECT_EQ(Driver(kV5), before) << "a game's tuning waits for the game";
            RuntimeGame saved = SavedGame("Alpha");
            EXPECT_TRUE(saved.tunara_enabled);
            ASSERT_EQ(saved.tuning.count(Bdf()), 1u);
            EXPECT_EQ(saved.tuning[Bdf()].settings[slidId].current, wanted);
            EXPECT_EQ(saved.tuning[Bdf()].settings[switchedId].enableDisableValue, !wasOn);
        }
        EXPECT_EQ(Range(slidId)->currentValue(), wanted);
    }
}

// Discard drops the staged edits: the rows show the driver's values again,
// the buttons go, and the driver never saw the edits.
TEST_F(TunaraDocument, DiscardDropsStagedEdits)
{
    Open(nullptr, kV6);
    const TunaraGpuSettings before = Driver(kV6);
    TunaraRangeModel* slid = Feature(false);
    ASSERT_TRUE(slid);
    const int original = slid->currentValue();
    QQuickItem* slider = Named("tunaraSlider" + QString::number(slid->id()));
    ASSERT_TRUE(slider);
    const double towards = original - slid->min() > (slid->max() - slid->min()) / 2 ? 0.1 : 0.9;
    Click(ScreenPoint(slider, towards, 0.5));
    ASSERT_TRUE(WaitWithEvents([&] { return slid->currentValue() != original; }));

    ClickButton("discardButton");
    ASSERT_TRUE(WaitWithEvents([&] { return !Profile()->HasChanges(); }));
    EXPECT_EQ(slid->currentValue(), original);
    EXPECT_EQ(slider->property("value").toInt(), original);
    EXPECT_TRUE(WaitWithEvents([&] { return !Shows(Panel("applyButton")) && !Shows(Panel("discardButton")); }));
    EXPECT_EQ(Driver(kV6), before);
}

// Reset asks first: "No" leaves everything, "Yes" gives the driver its
// defaults back at once and the page shows them.
TEST_F(TunaraDocument, ResetAsksThenRestoresTheDefaults)
{
    Open(nullptr, kV5);
    auto* power = qobject_cast<TunaraRangeModel*>(Profile()->HeatMapPower());
    ASSERT_TRUE(power);
    const int powerId = power->id();
    const int defaultValue = Driver(kV5).settings.at(powerId).defaultValue;
    const int changed = defaultValue == power->max() ? power->min() : power->max();
    Profile()->TNSettingChanged(Bdf(), powerId, changed);
    Profile()->apply(Bdf());
    ASSERT_EQ(DriverFeature(kV5, powerId).current, changed);

    QQuickItem* yes = Named("dialogButton1");
    QQuickItem* no = Named("dialogButton2");
    ASSERT_TRUE(yes && no);
    ClickButton("defaultButton");
    ASSERT_TRUE(WaitWithEvents([&] { return yes->isVisible() && no->isVisible(); }));
    EXPECT_EQ(panel->property("dialogText").toString(), "Are you sure you want to reset Tunara settings?");
    Click(no);
    ASSERT_TRUE(WaitWithEvents([&] { return !no->isVisible(); }));
    EXPECT_EQ(DriverFeature(kV5, powerId).current, changed);
    EXPECT_EQ(Range(powerId)->currentValue(), changed);

    ClickButton("defaultButton");
    ASSERT_TRUE(WaitWithEvents([&] { return yes->isVisible(); }));
    Click(yes);
    ASSERT_TRUE(WaitWithEvents([&] { return Range(powerId)->currentValue() == defaultValue; }));
    EXPECT_EQ(DriverFeature(kV5, powerId).current, defaultValue);
    EXPECT_EQ(Named("tunaraSlider" + QString::number(powerId))->property("value").toInt(), defaultValue);
    EXPECT_FALSE(Shows(Panel("applyButton")));
}

// The gauges show the measured values and the heat map the settings of the
// driver; both follow the driver on the page's refresh; a click into the
// heat map stages the power limit under the pointer.
TEST_F(TunaraDocument, GaugesAndHeatMapFollowTheDriver)
{
    Open(nullptr, kV5);
    const QString activity = "tunaraGaugeValue" + QString::number(GPU_ACTIVILITY_PERCENTAGE);
    EXPECT_EQ(Text(activity), "12%");
    auto* power = qobject_cast<TunaraRangeModel*>(Profile()->HeatMapPower());
    auto* clock = qobject_cast<TunaraRangeModel*>(Profile()->HeatMapClock());
    ASSERT_TRUE(power && clock);
    QQuickItem* heatMap = Named("tunaraHeatMap");
    ASSERT_TRUE(Shows(heatMap));
    EXPECT_EQ(Text("heatMapPowerText"), "Power Limit: " + std::to_string(power->currentValue()) + "%");
    EXPECT_EQ(Text("heatMapClockText"),
              "GPU Clock: " + std::to_string(clock->currentValue()) + ".00" + clock->unit().toStdString());

    std::string error;
    ASSERT_TRUE(VyxSim::SetTuningFact(kV5, "activity", 77, &error)) << error;
    EXPECT_TRUE(WaitWithEvents([&] { return Text(activity) == "77%"; })) << Text(activity);
    QQuickItem* needle = Named("tunaraGaugeNeedle" + QString::number(GPU_ACTIVILITY_PERCENTAGE));
    ASSERT_TRUE(Shows(needle));
    EXPECT_TRUE(WaitWithEvents([&] { return std::abs(needle->rotation() - (0.77 * 270 - 135)) < 1e-6; }))
        << needle->rotation();
    EXPECT_DOUBLE_EQ(Named("tunaraGaugeDial" + QString::number(GPU_ACTIVILITY_PERCENTAGE))->property("p").toDouble(),
                     0.77);

    // Another writer changes the power limit: the knob and the text follow.
    QQuickItem* knob = Named("heatMapKnob");
    QQuickItem* field = Named("heatMapField");
    ASSERT_TRUE(knob && field);
    const int target = power->currentValue() == power->max() ? power->min() : power->max();
    ASSERT_EQ(page->tuning->SetValues(Bdf(), {{power->id(), target}}), 0);
    EXPECT_TRUE(WaitWithEvents([&] { return Text("heatMapPowerText") == "Power Limit: " + std::to_string(target) + "%"; }));
    const double knobCentre = knob->x() + knob->width() / 2;
    EXPECT_NEAR(knobCentre, field->width() * (target - power->min()) / double(power->max() - power->min()), 1.0);

    // A click a quarter into the field asks for the power limit there.
    const QPoint point = ScreenPoint(field, 0.25, 0.5);
    const QPointF local = field->mapFromGlobal(point);
    const int expected = static_cast<int>(
        std::trunc(power->min() + local.x() * (power->max() - power->min()) / field->width()));
    Click(point);
    ASSERT_TRUE(WaitWithEvents([&] { return power->currentValue() == expected; })) << power->currentValue();
    EXPECT_TRUE(Profile()->HasChanges());
    EXPECT_TRUE(WaitWithEvents([&] { return Shows(Panel("applyButton")); }));
    EXPECT_EQ(Text("heatMapPowerText"), "Power Limit: " + std::to_string(expected) + "%");
    EXPECT_EQ(DriverFeature(kV5, power->id()).current, target) << "staged only";
}

// A gauge's value reads whole wherever its needle points: the pixels of the
// value text are the same as with no needle at all, at every angle of the
// dial; the temperature gauge, without needle, shows its value with its unit.
TEST_F(TunaraDocument, GaugeNeedlesLeaveTheirValueReadable)
{
    Open(nullptr, kRelative);
    QQuickItem* needle = Named("tunaraGaugeNeedle4");
    QQuickItem* value = Named("tunaraGaugeValue4");
    ASSERT_TRUE(Shows(needle) && Shows(value));
    // The text as drawn, centred in its item.
    const double w = value->property("paintedWidth").toDouble();
    const double h = value->property("paintedHeight").toDouble();
    const QRect box =
        value->mapRectToScene(QRectF((value->width() - w) / 2, (value->height() - h) / 2, w, h)).toAlignedRect();
    auto drawn = [&] { return scene->Scene().Grab().copy(box); };
    needle->setVisible(false);
    const QImage alone = drawn();
    needle->setVisible(true);
    for (double angle = -135; angle <= 135; angle += 15) {
        SCOPED_TRACE(angle);
        needle->setRotation(angle);
        EXPECT_EQ(drawn(), alone);
    }
    EXPECT_EQ(Text("tunaraGaugeValue8"), "38\u2103");
    EXPECT_FALSE(Shows(Named("tunaraGaugeNeedle8")));
}

// What the rows and gauges show of a GPU with relative settings: the clock
// percentage in tenths with a sign above 0, the range ends, a fan in
// automatic mode, the temperature gauge without needle; a switch clicked on
// takes " (Auto)" away at once, and a slider moved shows its value above the
// handle; the heat map lies right of the gauges with its power axis across
// the middle of a symmetric clock range.
TEST_F(TunaraDocument, RowsAndGaugesShowTheirValues)
{
    Open(nullptr, kRelative);
    struct Shown {
        const char* item;
        const char* text;
    };
    for (const Shown& shown : {Shown{"tunaraRowValue2", "0%"}, Shown{"tunaraRowValue3", "0%"},
                               Shown{"tunaraRowValue10", "30% (Auto)"}, Shown{"tunaraRowValue8", "85\u2103"},
                               Shown{"tunaraGaugeValue8", "38\u2103"}, Shown{"tunaraGaugeValue4", "1725 MHz"}})
        EXPECT_EQ(Text(shown.item), shown.text) << shown.item;
    struct Ends {
        int id;
        const char* min;
        const char* max;
    };
    for (const Ends& ends : {Ends{GPU_CLOCK_PERCENTAGE, "-2%", "+2%"}, Ends{POWER_CONTROL_PERCENTAGE, "-50%", "+50%"},
                             Ends{GPU_TEMPERATURE_ABS, "70\u2103", "95\u2103"}}) {
        QQuickItem* row = Named("tunaraRow" + QString::number(ends.id));
        ASSERT_TRUE(Shows(row)) << ends.id;
        EXPECT_EQ(KxTest::VisibleTexts(row, QString::fromUtf8(ends.min)).size(), 1u) << ends.id;
        EXPECT_EQ(KxTest::VisibleTexts(row, QString::fromUtf8(ends.max)).size(), 1u) << ends.id;
    }
    EXPECT_FALSE(Shows(Named("tunaraRow5"))) << "a range without extent has no row";
    EXPECT_FALSE(Shows(Named("tunaraGauge2"))) << "no measured value, no gauge";
    EXPECT_FALSE(Shows(Named("tunaraGaugeNeedle8")));
    QQuickItem* needle = Named("tunaraGaugeNeedle4");
    ASSERT_TRUE(Shows(needle));
    EXPECT_DOUBLE_EQ(needle->rotation(), (1725.0 - 800) / (2000 - 800) * 270 - 135);

    // The fan's switch: on at once, before Apply, with its slider usable.
    QQuickItem* fanSlider = Named("tunaraSlider10");
    ASSERT_TRUE(fanSlider);
    EXPECT_FALSE(fanSlider->isEnabled());
    // The wheel over a slider changes nothing: the click after it is seen,
    // so the wheel's steps were handled before.
    const QPoint overClock = ScreenPoint(Named("tunaraSlider2"), 0.5, 0.5);
    user.Wheel(overClock.x(), overClock.y(), 3);
    Click(Named("tunaraSwitch10"));
    ASSERT_TRUE(WaitWithEvents([&] { return Text("tunaraRowValue10") == "30%"; }));
    EXPECT_EQ(Range(GPU_CLOCK_PERCENTAGE)->currentValue(), 0);
    EXPECT_EQ(Text("tunaraRowValue2"), "0%");
    EXPECT_TRUE(fanSlider->isEnabled());
    EXPECT_TRUE(Range(FAN_SPEED_PERCENTAGE)->enableDisableValue());

    // The clock percentage slider pressed near its top end.
    TunaraRangeModel* clock = Range(GPU_CLOCK_PERCENTAGE);
    QQuickItem* clockSlider = Named("tunaraSlider2");
    QQuickItem* label = Named("tunaraSliderLabel2");
    ASSERT_TRUE(clock && clockSlider && label);
    EXPECT_FALSE(label->isVisible());
    Click(ScreenPoint(clockSlider, 0.9, 0.5));
    ASSERT_TRUE(WaitWithEvents([&] { return clock->currentValue() > 0; }));
    const QString value = "+" + QString::number(clock->currentValue() / 10.0) + "%";
    EXPECT_EQ(Text("tunaraRowValue2"), value.toStdString());
    EXPECT_TRUE(WaitWithEvents([&] { return label->isVisible(); }));
    EXPECT_EQ(label->property("text").toString().toStdString(), value.toStdString());

    QQuickItem* heatMap = Named("tunaraHeatMap");
    QQuickItem* field = Named("heatMapField");
    QQuickItem* axis = Named("heatMapPowerAxis");
    ASSERT_TRUE(Shows(heatMap) && field && axis);
    EXPECT_GT(heatMap->x(), 0);
    EXPECT_EQ(heatMap->y(), 0);
    EXPECT_NEAR(axis->y() + axis->height() / 2, field->height() / 2, 0.5);
    EXPECT_EQ(Text("heatMapClockText"),
              "GPU Clock: " + QString::number(clock->currentValue() * 0.1, 'f', 2).toStdString() + "%")
        << "the edit moved the heat map too";
}

// The item's accessible attachment: what Qt's accessible object of the item
// answers with (its role, name and description; the value it says is the
// item's own "value", its ends "minimumValue" and "maximumValue").
QObject* AccessibleOf(QQuickItem* item)
{
    for (QObject* child : item->children())
        if (QByteArray(child->metaObject()->className()).startsWith("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

// The number at the start of a shown value ("+1.5%", "30% (Auto)").
double ShownNumber(const std::string& text)
{
    return std::strtod(text.c_str() + (text.rfind('+', 0) == 0 ? 1 : 0), nullptr);
}

// A screen reader hears each tuning slider as its row shows it: the slider,
// which takes the keyboard, is named after its row and says the value and
// ends the row shows, the clock percentage in percent and not in the
// model's tenths; its accessible steps move the model by one step.
TEST_F(TunaraDocument, EachSliderSaysTheValueItsRowShows)
{
    Open(nullptr, kRelative);
    TunaraRangeModel* clock = Range(GPU_CLOCK_PERCENTAGE);
    ASSERT_TRUE(clock);
    // A clock value with tenths, as the model takes it.
    const int tenths = std::clamp(15, clock->min(), clock->max());
    ASSERT_NE(tenths % 10, 0) << clock->min() << ".." << clock->max();
    clock->setProperty("currentValue", tenths);
    ASSERT_TRUE(WaitWithEvents([&] { return Text("tunaraRowValue2") == "+1.5%"; })) << Text("tunaraRowValue2");

    struct Row {
        int id;
        double perShown; // model units to one shown unit
    };
    for (const Row row : {Row{GPU_CLOCK_PERCENTAGE, 10}, Row{POWER_CONTROL_PERCENTAGE, 1},
                          Row{FAN_SPEED_PERCENTAGE, 1}, Row{GPU_TEMPERATURE_ABS, 1}}) {
        SCOPED_TRACE(row.id);
        TunaraRangeModel* range = Range(row.id);
        QQuickItem* slider = Named("tunaraSlider" + QString::number(row.id));
        ASSERT_TRUE(range && Shows(slider));
        QObject* accessible = AccessibleOf(slider);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->property("role").value<QAccessible::Role>(), QAccessible::Slider);
        EXPECT_EQ(accessible->property("name").toString(), "Tunara " + range->name() + " slider");
        EXPECT_TRUE(slider->activeFocusOnTab()) << "the slider itself takes the keyboard";
        const std::string shown = Text("tunaraRowValue" + QString::number(row.id));
        EXPECT_NEAR(slider->property("value").toDouble(), ShownNumber(shown), 1e-9) << shown;
        EXPECT_EQ(accessible->property("description").toString().toStdString(), shown);
        EXPECT_NEAR(slider->property("minimumValue").toDouble(), range->min() / row.perShown, 1e-9);
        EXPECT_NEAR(slider->property("maximumValue").toDouble(), range->max() / row.perShown, 1e-9);
    }

    // The clock's accessible steps: one model step each way, said as shown.
    QQuickItem* slider = Named("tunaraSlider" + QString::number(GPU_CLOCK_PERCENTAGE));
    QObject* accessible = AccessibleOf(slider);
    ASSERT_TRUE(accessible);
    const int before = clock->currentValue();
    const int step = clock->step() > 0 ? clock->step() : 1;
    const int down = std::max(clock->min(), before - step);
    ASSERT_TRUE(QMetaObject::invokeMethod(accessible, "decreaseAction"));
    ASSERT_TRUE(WaitWithEvents([&] { return clock->currentValue() == down; })) << clock->currentValue();
    EXPECT_NEAR(slider->property("value").toDouble(), down / 10.0, 1e-9);
    EXPECT_NEAR(ShownNumber(Text("tunaraRowValue" + QString::number(GPU_CLOCK_PERCENTAGE))), down / 10.0, 1e-9);
    ASSERT_TRUE(QMetaObject::invokeMethod(accessible, "increaseAction"));
    ASSERT_TRUE(WaitWithEvents([&] { return clock->currentValue() == before; })) << clock->currentValue();
    EXPECT_NEAR(slider->property("value").toDouble(), before / 10.0, 1e-9);
}

// The first row: on a page narrower than 600 the heat map lies below the
// gauges at full width, else right of their last column on the same line;
// the row is as high as it needs.
TEST_F(TunaraDocument, HeatMapGoesBelowTheGaugesOnANarrowPage)
{
    Open(nullptr, kV5);
    QQuickItem* row = Named("tunaraFirstRow");
    QQuickItem* flow = Named("tunaraGaugeFlow");
    QQuickItem* heatMap = Named("tunaraHeatMap");
    ASSERT_TRUE(row && flow && heatMap);
    int layouts[2] = {0, 0};
    for (int windowWidth : {560, 1400, 700}) {
        SCOPED_TRACE(windowWidth);
        const double before = row->width();
        scene->Window()->setWidth(windowWidth);
        ASSERT_TRUE(WaitWithEvents([&] { return row->width() != before; }));
        scene->Scene().Grab();
        const bool twoRows = row->width() < 600;
        ++layouts[twoRows];
        if (twoRows) {
            EXPECT_EQ(flow->width(), row->width());
            EXPECT_EQ(heatMap->x(), 0);
            EXPECT_EQ(heatMap->y(), flow->height());
            EXPECT_EQ(heatMap->width(), row->width());
            EXPECT_EQ(row->height(), flow->height() + 180);
        } else {
            EXPECT_EQ(flow->width(), row->width() / 2);
            const int columns = flow->property("columns").toInt();
            EXPECT_EQ(heatMap->x(), columns * flow->property("columnWidth").toInt());
            EXPECT_EQ(heatMap->y(), 0);
            EXPECT_EQ(heatMap->width(), row->width() - heatMap->x());
            EXPECT_EQ(row->height(), std::max(flow->height(), 180.0));
        }
    }
    EXPECT_TRUE(layouts[0] && layouts[1]) << "both layouts seen";
}

// The knob dragged by pointer past the field's top left corner stops with
// its centre on the corner: the page stages the power limit's minimum and
// the clock's maximum, and the driver sees nothing before Apply.
TEST_F(TunaraDocument, DraggingTheKnobStopsAtTheFieldsEdges)
{
    Open(nullptr, kV5);
    const TunaraGpuSettings before = Driver(kV5);
    auto* power = qobject_cast<TunaraRangeModel*>(Profile()->HeatMapPower());
    auto* clock = qobject_cast<TunaraRangeModel*>(Profile()->HeatMapClock());
    QQuickItem* knob = Named("heatMapKnob");
    QQuickItem* field = Named("heatMapField");
    ASSERT_TRUE(power && clock && knob && field);
    ASSERT_NE(power->currentValue(), power->min());
    ASSERT_NE(clock->currentValue(), clock->max());

    const QPoint grip = ScreenPoint(knob, 0.5, 0.5);
    const QPoint beyond = field->mapToGlobal(QPointF(-40, -12)).toPoint();
    // A hand's first move is small: it starts the knob's drag, before the
    // scroll area could take the pointer for a flick.
    QQuickItem* grab = Named("heatMapKnobDrag");
    ASSERT_TRUE(grab);
    QObject* drag = grab->property("drag").value<QObject*>();
    ASSERT_TRUE(drag);
    user.Press(grip.x(), grip.y());
    bool cornered = false;
    if (WaitWithEvents([&] { return grab->property("pressed").toBool(); })) {
        // The first motion after the press only tells the knob's area where
        // the pointer is; the next one starts the drag.
        const double pressedAt = grab->property("mouseX").toDouble();
        user.MoveTo(grip.x() - 1, grip.y() - 1);
        const bool seen = WaitWithEvents([&] { return grab->property("mouseX").toDouble() != pressedAt; });
        EXPECT_TRUE(seen) << pressedAt;
        user.MoveTo(grip.x() - 3, grip.y() - 3);
        const bool dragging = seen && WaitWithEvents([&] { return drag->property("active").toBool(); });
        EXPECT_TRUE(dragging);
        if (dragging) {
            user.MoveTo(beyond.x(), beyond.y());
            cornered = WaitWithEvents([&] {
                return knob->x() + knob->width() / 2 == 0 && knob->y() + knob->height() / 2 == 0;
            });
        }
    }
    user.Release(beyond.x(), beyond.y()); // always, so that no later click finds the button down
    ASSERT_TRUE(cornered) << "knob at " << knob->x() << ", " << knob->y();
    EXPECT_TRUE(WaitWithEvents([&] {
        return power->currentValue() == power->min() && clock->currentValue() == clock->max();
    })) << power->currentValue() << " " << clock->currentValue();
    EXPECT_TRUE(Profile()->HasChanges());
    EXPECT_EQ(Text("tunaraRowValue" + QString::number(clock->id())),
              std::to_string(clock->max()) + clock->unit().toStdString())
        << "the clock's row follows the heat map";
    EXPECT_EQ(Driver(kV5), before);
}

// A GPU whose driver reports no clock levels has no clock axis: the heat map
// shows a dash for every clock value rather than numbers of its own, and
// still the power limit the driver gave.
TEST_F(TunaraDocument, AClockWithoutLevelsShowsADash)
{
    editMachine = [] {
        VyxTest::EditAdapter(kV5, [](QJsonObject& adapter) {
            QJsonObject tuning = adapter.value("tuning").toObject();
            tuning.insert("levels", QJsonArray());
            adapter.insert("tuning", tuning);
        });
    };
    Open(nullptr, kV5);
    ASSERT_TRUE(WaitWithEvents([&] { return Shows(Named("tunaraHeatMap")); }));
    EXPECT_EQ(Profile()->HeatMapClock(), nullptr);
    auto* power = qobject_cast<TunaraRangeModel*>(Profile()->HeatMapPower());
    ASSERT_TRUE(power);
    const std::string dash = "\u2014";
    EXPECT_EQ(Text("heatMapClockText"), "GPU Clock: " + dash);
    EXPECT_EQ(Text("heatMapClockMax"), dash);
    EXPECT_EQ(Text("heatMapClockMin"), dash);
    EXPECT_EQ(Text("heatMapPowerText"), "Power Limit: " + std::to_string(power->currentValue()) + "%");
    EXPECT_FALSE(Shows(Named("tunaraUnavailable")));
}

// A tuning block of wrong types leaves the GPU without any tuning value: the
// page says that tuning is not available, and the log says what the driver
// answered; a block whose other values are good shows them.
TEST_F(TunaraDocument, MalformedTuningBlocksShowTheUnavailableMessage)
{
    const auto member = [](const char* name, QJsonValue value) {
        return [name, value](QJsonObject& adapter) {
            QJsonObject tuning = adapter.value("tuning").toObject();
            tuning.insert(name, value);
            adapter.insert("tuning", tuning);
        };
    };
    struct Case {
        const char* what;
        int adapter;
        std::function<void(QJsonObject&)> edit;
        std::string logged;
    };
    // Beside "TN version is not supported", a line with the driver's answer.
    const std::string unsupported = "Adapter ";
    const Case cases[] = {
        {"a block that is a text", kV5, [](QJsonObject& a) { a.insert("tuning", "on"); },
         unsupported + "0: Vyx2_Tunara_Caps result 0, supported 0, version 0"},
        {"a block that is a list", kV6, [](QJsonObject& a) { a.insert("tuning", QJsonArray{5, 6}); },
         unsupported + "2: Vyx2_Tunara_Caps result 0, supported 0, version 0"},
        {"its support a text", kV6, member("supported", "yes"),
         unsupported + "2: Vyx2_Tunara_Caps result 0, supported 0"},
        {"its version a text", kV5, member("version", "5"),
         unsupported + "0: Vyx2_Tunara_Caps result 0, supported 1, version 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editMachine = [&c] { VyxTest::EditAdapter(c.adapter, c.edit); };
        KxTest::CapturedLog log;
        Open(nullptr, c.adapter);
        ASSERT_TRUE(Profile());
        EXPECT_TRUE(WaitWithEvents([&] { return Shows(Named("tunaraUnavailable")); }));
        EXPECT_EQ(Text("tunaraUnavailable"), "Tunara settings are currently not available.");
        EXPECT_FALSE(Shows(Named("tunaraHeatMap")));
        const auto lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(c.logged) != std::string::npos; }))
            << c.logged;
        Close();
    }

    // Good values beside a refused one still show, without the message.
    editMachine = [&] { VyxTest::EditAdapter(kV5, member("powerControl", "20")); };
    Open(nullptr, kV5);
    ASSERT_TRUE(WaitWithEvents([&] { return Shows(Named("tunaraRow4")); }));
    EXPECT_FALSE(Shows(Named("tunaraUnavailable")));
}

// Before anything is selected the page is empty, without a script error;
// the rows come with the model, and are made again for another GPU, whose
// number the page's calls then carry: its edit reaches that GPU only.
TEST_F(TunaraDocument, ThePageFollowsTheSelectedModel)
{
    Open(nullptr, kV5, true, false);
    EXPECT_EQ(model->tunaraProfile(), nullptr);
    EXPECT_TRUE(Shows(Named("tunaraScroll")));
    EXPECT_FALSE(Shows(Named("tunaraHeatMap")));
    EXPECT_EQ(Named("tunaraRow4"), nullptr);

    Select(nullptr, kV5);
    ASSERT_TRUE(WaitWithEvents([&] { return Shows(Named("tunaraRow4")) && Shows(Named("tunaraHeatMap")); }));
    EXPECT_EQ(Named("tunaraRow11"), nullptr);

    // An edit staged on the first GPU is dropped with its model: the
    // buttons go with it, and the driver never sees it.
    const TunaraGpuSettings v5 = Driver(kV5);
    Click(ScreenPoint(Named("tunaraSlider4"), 0.1, 0.5));
    ASSERT_TRUE(WaitWithEvents([&] { return Shows(Panel("applyButton")) && Profile()->HasChanges(); }));
    Select(nullptr, kV6);
    ASSERT_TRUE(WaitWithEvents([&] { return Shows(Named("tunaraRow11")); }));
    EXPECT_FALSE(Shows(Panel("applyButton")) || Shows(Panel("discardButton")));
    QQuickItem* row = Named("tunaraRow4");
    ASSERT_TRUE(row);
    EXPECT_EQ(KxTest::VisibleTexts(row, "915 MHz").size(), 1u) << "the rows show the new GPU's ranges";
    TunaraRangeModel* slid = Range(GPU_CLOCK_ABS);
    ASSERT_TRUE(slid);
    const int original = slid->currentValue();
    Click(ScreenPoint(Named("tunaraSlider4"), 0.9, 0.5));
    ASSERT_TRUE(WaitWithEvents([&] { return slid->currentValue() != original; }));
    const int wanted = slid->currentValue();
    ClickButton("applyButton");
    ASSERT_TRUE(WaitWithEvents([&] { return !Profile()->HasChanges(); }));
    EXPECT_EQ(DriverFeature(kV6, GPU_CLOCK_ABS).current, wanted);
    EXPECT_EQ(Driver(kV5), v5);
}

// The page's description follows the product (an application on the
// workstation product, a game or application otherwise) and the entry
// shown: the panel keeps the page when the user moves between the global
// settings and a game.
TEST(TunaraDescription, FollowsTheProductAndTheEntry)
{
    struct Case {
        QStringList shellWords;
        const char* entry;
        const char* global;
    };
    for (const Case& c : {Case{{}, "View and configure fan and clock speeds for this game/application.\n\n",
                               "View and configure the default fan and clock speeds for your games/applications.\n\n"},
                          Case{{"workstation"}, "View and configure fan and clock speeds for this application.\n\n",
                               "View and configure the default fan and clock speeds for your applications.\n\n"}}) {
        SCOPED_TRACE(c.entry);
        PageMachine page("tuning.json");
        std::unique_ptr<GameManager> ui;
        ControlScene scene("tunara-page.qml", c.shellWords, false, [&](QQmlContext* context) {
            ui = std::make_unique<GameManager>();
            ui->RegisterQmlTypes();
            ASSERT_EQ(ui->ConnectModel(context, Foundations::LauncherShell), 0);
        });
        ASSERT_TRUE(scene.Loaded());
        const auto description = [&] { return scene.Item("gmAppPanel")->property("appDescription").toString(); };
        for (const char* guid : {"", GameManager::GlobalId, "{game}", GameManager::GlobalId}) {
            ui->Model()->appChanged(QString::fromLatin1(guid));
            const char* start = std::string(guid) == GameManager::GlobalId ? c.global : c.entry;
            EXPECT_TRUE(description().startsWith(QString::fromUtf8(start))) << guid << ": " << description().left(80).toStdString();
            EXPECT_TRUE(description().endsWith("to improve GPU cooling to lower noise."));
        }
        scene.ExpectNoWarnings();
        scene.Item("pageLoader")->setProperty("active", false);
        ui->Unload(Foundations::LauncherShell);
        ReleaseDeferred();
    }
}

} // namespace
