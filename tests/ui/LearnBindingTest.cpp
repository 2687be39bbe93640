#include "ui/LearnBinding.h"

#include "UiTestDisplay.h"
#include "engine/core/AutomationHost.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "ui/EditGesture.h"
#include "ui/WidgetPDial.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records every call the table and the knob make to the host, in order.
struct RecordingHost : AutomationHost {
    bool beginEdit(int index) override
    {
        calls.push_back("begin " + std::to_string(index));
        return true;
    }
    bool endEdit(int index) override
    {
        calls.push_back("end " + std::to_string(index));
        return true;
    }
    void setParameterAutomated(int index, float) override
    {
        calls.push_back("automate " + std::to_string(index));
    }
    std::vector<std::string> calls;
};

// A part's velocity sensing and velocity offset: byte fields that the table
// writes as they are, so each write can be read back.
MidiLearnParam velsns(int part)
{
    return MidiLearnParam::singleitem(LearnType::part, LearnLocation::global, PartCode::VelSns, part);
}
MidiLearnParam velofs(int part)
{
    return MidiLearnParam::singleitem(LearnType::part, LearnLocation::global, PartCode::VelOfs, part);
}

// A synthesizer with its learn table and a recording host, as the effect
// object wires them, and an editor's binding to it.
class LearnBindingTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>(&host);
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        EditGesture::attach(master.get(), &host);
        binding.bind(master.get());
    }
    void TearDown() override
    {
        EditGesture::detach(master.get());
        master->learntable = nullptr;
    }

  public:
    // What an editor's callback does for the part's velocity sensing; the
    // side effect counts so its order against the write shows.
    int movevelsns(int part, double x)
    {
        unsigned char& field = master->part[part]->velocity_sensing;
        return binding.setbyte(velsns(part), x, field, [&] { sideeffects.push_back(field); });
    }
    int learn(const MidiLearnParam& record, double x)
    {
        master->learnmode = 1;
        unsigned char scratch = 0;
        const int index = binding.setbyte(record, x, scratch);
        master->learnmode = 0;
        // Learning moved the control: close its gesture as a knob would.
        EditGesture::end(master.get());
        return index;
    }
    Part& part(int n) { return *master->part[n]; }

  protected:
    RecordingHost host;
    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    LearnBinding binding;
    std::vector<int> sideeffects;
};

} // namespace

TEST_F(LearnBindingTest, BindsToTheMastersFlagAndTable)
{
    EXPECT_EQ(binding.learnmode, &master->learnmode);
    EXPECT_EQ(binding.midilearn, table.get());

    LearnBinding unbound(nullptr);
    unsigned char field = 0;
    EXPECT_EQ(unbound.setbyte(velsns(0), 99.7, field), -1);
    EXPECT_EQ(field, 99) << "without a table every control writes directly, truncated";
}

TEST_F(LearnBindingTest, UnlearnedControlWritesDirectlyOnEveryChange)
{
    // Part 1's velocity sensing is learned; part 0's, the same kind of
    // control, is not and must keep writing its own field.
    ASSERT_EQ(learn(velsns(1), 10), 0);
    host.calls.clear();
    const double moves[] = {0.0, 12.9, 127.0, 64.5};
    for (double x : moves) {
        SCOPED_TRACE(x);
        EXPECT_EQ(movevelsns(1, 30), 0);
        EXPECT_EQ(movevelsns(0, x), -1);
        EXPECT_EQ(part(0).velocity_sensing, static_cast<int>(x));
        ASSERT_FALSE(sideeffects.empty());
        EXPECT_EQ(sideeffects.back(), static_cast<int>(x)) << "side effects follow the direct write";
    }
    for (const std::string& call : host.calls)
        EXPECT_NE(call, "automate -1") << "an unlearned control reaches the host";
}

TEST_F(LearnBindingTest, LearnedControlWritesThroughTheTableOverItsRange)
{
    ASSERT_EQ(learn(velofs(0), 0), 0);
    ASSERT_EQ(learn(velsns(0), 0), 1);
    table->setbinding(1, 1, -1, 0.0f, 64.0f, 1);
    part(0).velocity_sensing = 7;

    EXPECT_EQ(movevelsns(0, 127), 1);
    EXPECT_EQ(part(0).velocity_sensing, 64) << "the user range 0..64 scales the knob's 127";
    ASSERT_EQ(sideeffects.size(), 1u);
    EXPECT_EQ(sideeffects[0], 7) << "side effects run before the table writes";
    EXPECT_EQ(table->item(1)->value, 127);
}

TEST_F(LearnBindingTest, SwitchedOffItemIsNotFoundSoTheControlWritesDirectly)
{
    ASSERT_EQ(learn(velsns(0), 0), 0);
    table->setbinding(0, 1, -1, 0.0f, 64.0f, 0);
    host.calls.clear();

    EXPECT_EQ(movevelsns(0, 100), -1);
    EXPECT_EQ(part(0).velocity_sensing, 100);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(LearnBindingTest, AcquiringAddsTheControlEvenWhenAlreadyLearned)
{
    ASSERT_EQ(learn(velsns(2), 5), 0);
    EXPECT_EQ(learn(velsns(2), 6), 1);
    EXPECT_EQ(table->count(), 2);
    EXPECT_EQ(table->item(1)->nPart, 2);
    EXPECT_EQ(table->item(1)->code, PartCode::VelSns);
}

TEST_F(LearnBindingTest, RecordCarriesTheTruncatedValue)
{
    struct Case {
        double x;
        int expected;
    };
    const Case cases[] = {{0.0, 0}, {63.99, 63}, {127.0, 127}, {300.0, 44}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        MidiLearnParam record = velsns(0);
        binding.route(record, c.x);
        EXPECT_EQ(record.value, c.expected);
    }
}

TEST_F(LearnBindingTest, SliderOpensTheGestureAndTheNextKnobReleaseEndsIt)
{
    ASSERT_EQ(learn(velsns(0), 0), 0);
    host.calls.clear();
    movevelsns(0, 10);
    movevelsns(0, 20);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"begin 0", "automate 0", "automate 0"}));
    EXPECT_EQ(master->editingparam, 0);

    windows_on_top = 1; // no tip window: the knob works without a display
    WidgetPDial knob(master.get(), 0, 0, 40, 40);
    knob.handle(FL_RELEASE);
    windows_on_top = 0;
    EXPECT_EQ(host.calls.back(), "end 0");
    EXPECT_EQ(master->editingparam, -1);
}

TEST_F(LearnBindingTest, LearnedKnobGestureSendsOneBeginAutomatesAndOneEnd)
{
    ASSERT_EQ(learn(velsns(0), 0), 0);
    host.calls.clear();

    windows_on_top = 1;
    WidgetPDial knob(master.get(), 0, 100, 40, 40);
    knob.range(0, 127);
    knob.value(50);
    knob.callback(
        [](Fl_Widget* w, void* self) {
            auto* test = static_cast<LearnBindingTest*>(self);
            test->movevelsns(0, static_cast<WidgetPDial*>(w)->value());
        },
        this);
    uitestmouse(20, 110, FL_BUTTON1);
    knob.handle(FL_PUSH);
    uitestmouse(20, 100, FL_BUTTON1);
    knob.handle(FL_DRAG);
    uitestmouse(20, 90, FL_BUTTON1);
    knob.handle(FL_DRAG);
    uitestmouse(20, 90, 0);
    knob.handle(FL_RELEASE);
    windows_on_top = 0;

    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"begin 0", "automate 0", "automate 0", "automate 0", "end 0"}));
    EXPECT_EQ(part(0).velocity_sensing, static_cast<int>(knob.value()));
}

TEST_F(LearnBindingTest, ReleaseWithNoOpenGestureSendsNothing)
{
    windows_on_top = 1;
    WidgetPDial knob(master.get(), 0, 0, 40, 40);
    knob.callback([](Fl_Widget*, void*) {});
    uitestmouse(20, 20, FL_BUTTON1);
    knob.handle(FL_PUSH);
    knob.handle(FL_RELEASE);
    windows_on_top = 0;
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(master->editingparam, -1);
}

TEST(EditGesture, EndsOnlyAnOpenGestureAndOnlyAtItsOwnHost)
{
    Master first, second;
    RecordingHost hostone, hosttwo;
    EditGesture::attach(&first, &hostone);
    EditGesture::attach(&second, &hosttwo);

    first.editingparam = 4;
    EditGesture::end(&first);
    EditGesture::end(&second);
    EXPECT_EQ(hostone.calls, std::vector<std::string>{"end 4"});
    EXPECT_TRUE(hosttwo.calls.empty());
    EXPECT_EQ(first.editingparam, -1);

    // Without a host the gesture is closed all the same.
    EditGesture::detach(&second);
    second.editingparam = 2;
    EditGesture::end(&second);
    EXPECT_EQ(second.editingparam, -1);
    EXPECT_TRUE(hosttwo.calls.empty());
    EditGesture::detach(&first);
    EXPECT_EQ(EditGesture::host(&first), nullptr);
}
