/*
 * Checks the keyboard widget on its own: which key lies under a point or belongs to a typed
 * character, and which note messages follow from pressing, dragging and releasing. Simulated
 * events go through handle(), or a test calls presskey() and releaseall() directly. A subclass
 * overrides the two sending methods and appends the messages to a list, so tests can compare
 * notes, order and velocities without a Master. Keys are numbered from 0 at the left, and a
 * message carries the key plus twelve times midioct.
 */
#include "ui/VirKeys.h"

#include "UiTestDisplay.h"
#include "engine/core/Config.h"
#include "engine/core/globals.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A keyboard that records what it sends instead of playing.
class ListeningKeys : public VirKeys {
  public:
    using VirKeys::VirKeys;
    struct Message {
        bool on;
        int channel, note, velocity;
    };
    std::vector<Message> sent;
    // Notes in the order they were sent; the relative order of on and off messages can only be
    // seen in the full list.
    std::vector<int> ons() const
    {
        std::vector<int> notes;
        for (const Message& m : sent)
            if (m.on)
                notes.push_back(m.note);
        return notes;
    }
    std::vector<int> offs() const
    {
        std::vector<int> notes;
        for (const Message& m : sent)
            if (!m.on)
                notes.push_back(m.note);
        return notes;
    }

  protected:
    // Nothing is passed on to the base class, which is why the fixture can initialise the widget
    // with a null master.
    void noteon(int channel, int note, int velocity) override
    {
        sent.push_back({true, channel, note, velocity});
    }
    void noteoff(int channel, int note) override { sent.push_back({false, channel, note, 0}); }
};

// The widget at the window's origin, 590 x 80 as the windows make it: the
// black keys' zone is the upper 48 pixels.
class VirKeysTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A key-up asks the X server whether the key is still held.
        REQUIRE_DISPLAY();
        saved = synth_config;
        // The tests run without a configuration unless they install one; the typed keys still work
        // then, with 'q' as key 36.
        synth_config = nullptr;
        window = new Fl_Window(600, 90);
        keys = new ListeningKeys(0, 0, 590, 80);
        window->end();
        keys->init(nullptr);
    }
    void TearDown() override
    {
        // Deleting an FLTK window deletes its children, so the keyboard goes with it and must not
        // be deleted separately.
        delete window;
        synth_config = saved;
    }
    void mouse(int event, int x, int y, bool shift = false)
    {
        uitestmouse(x, y, shift ? FL_SHIFT : 0, 1);
        keys->handle(event);
    }
    // Only the key symbol is set, which is the value the typed-key lookup goes by.
    void typed(int event, int keycode)
    {
        Fl::e_keysym = keycode;
        keys->handle(event);
    }

    Config* saved = nullptr;
    Fl_Window* window = nullptr;
    ListeningKeys* keys = nullptr;
};

TEST_F(VirKeysTest, KeyUnderThePointer)
{
    // White keys are 14 pixels wide, so x = 17 falls in the second one, D. In the upper zone a
    // black key sits around the border of two white ones: x = 8 is 6 pixels from the border at 14
    // and hits C sharp, while x = 3 is 11 away and hits nothing. Just past the 42 white keys the
    // result is 72, one above the highest key, and presskey() ignores that number.
    struct Case {
        const char* what;
        int dx, dy, key;
    } cases[] = {
        {"C in the white zone", 3, 70, 0},
        {"D in the white zone", 17, 70, 2},
        {"B in the white zone", 6 * 14 + 3, 70, 11},
        {"C of the second octave", 7 * 14 + 3, 70, 12},
        {"C sharp near its centre", 14, 20, 1},
        {"C sharp from the C side", 8, 20, 1},
        {"upper part of C before its black key", 3, 20, -1},
        {"between E and F", 3 * 14, 20, -1},
        {"between B and C", 7 * 14, 20, -1},
        {"F sharp", 4 * 14 + 2, 20, 6},
        {"A sharp of the third octave", (14 + 6) * 14 - 3, 20, 24 + 10},
        {"left of the widget", -3, 70, -1},
        {"past the last key", 590, 70, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keys->keyat(c.dx, c.dy), c.key);
    }
}

TEST_F(VirKeysTest, DraggingGlidesOneKeyAtATime)
{
    mouse(FL_PUSH, 3, 70);      // C: note 24 at midioct 2
    mouse(FL_DRAG, 17, 70);     // D
    mouse(FL_DRAG, 20, 70);     // still D: nothing new
    mouse(FL_DRAG, 3 * 14, 20); // between E and F: nothing under it
    mouse(FL_RELEASE, 3 * 14, 20);
    EXPECT_EQ(keys->ons(), (std::vector<int>{24, 26}));
    EXPECT_EQ(keys->offs(), (std::vector<int>{24, 26}));
    // Asserted before indexing. The four messages are on 24, off 24, on 26, off 26.
    ASSERT_EQ(keys->sent.size(), 4u);
    EXPECT_FALSE(keys->sent[1].on); // C released before D sounded
    EXPECT_TRUE(keys->sent[2].on);
    EXPECT_EQ(keys->sent[0].velocity, 100);
    EXPECT_EQ(keys->sent[0].channel, 0);
}

TEST_F(VirKeysTest, ShiftClicksLatchAChord)
{
    // The offsets 3, 31 and 59 fall in white keys 0, 2 and 4, which are keys 0, 4 and 7 and so
    // notes 24, 28 and 31. Letting the button go with shift down leaves them sounding.
    for (int dx : {3, 2 * 14 + 3, 4 * 14 + 3}) // C E G
        mouse(FL_PUSH, dx, 70, true);
    mouse(FL_RELEASE, 4 * 14 + 3, 70, true);
    EXPECT_EQ(keys->ons(), (std::vector<int>{24, 28, 31}));
    EXPECT_TRUE(keys->offs().empty());

    // Shift-click on a held key releases that one only.
    mouse(FL_PUSH, 2 * 14 + 3, 70, true);
    EXPECT_EQ(keys->offs(), (std::vector<int>{28}));

    // A plain click releases the chord and plays the new key.
    keys->sent.clear();
    mouse(FL_PUSH, 6 * 14 + 3, 70);
    // 28 is absent because the shift-click had already released it. The new key is B, key 11, so
    // its note is 24 + 11 = 35.
    EXPECT_EQ(keys->offs(), (std::vector<int>{24, 31}));
    EXPECT_EQ(keys->ons(), (std::vector<int>{35}));
}

TEST_F(VirKeysTest, TypedKeysFollowTheLayout)
{
    // The two typed rows start at 12 * keyoct1 = 36 and 12 * keyoct2 = 24, and the added number is
    // the distance from the row's first key. -1 means the layout gives that character no key.
    struct Case {
        int layout;
        int keycode;
        int key; // with keyoct1 3 and keyoct2 2
    } cases[] = {
        {0, 'q', 36},       {1, 'q', 36},       {1, FL_Enter, 36 + 21}, {1, 'z', 24},  {1, '/', 24 + 16},
        {2, '\'', 36},      {2, ';', 24},       {2, 'z', 24 + 16},      {3, 'y', 24},  {3, 'z', 36 + 9},
        {3, 0xfc, 36 + 17}, {3, 0xf6, 24 + 15}, {4, 'a', 36},           {4, 0xe9, 37}, {4, 0xfe52, 36 + 17},
        {4, 'w', 24},       {4, 'q', -1},       {1, 'a', -1},
    };
    Config config;
    synth_config = &config;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + " " + std::to_string(c.keycode));
        // The layout is looked up at each call, so changing the field is enough and the widget
        // need not be rebuilt.
        config.virtual_keyboard_layout = c.layout;
        EXPECT_EQ(keys->keyoftyped(c.keycode), c.key);
    }
}

TEST_F(VirKeysTest, TypedKeysSoundTogetherAndReleaseAlone)
{
    typed(FL_KEYDOWN, 'q');
    typed(FL_KEYDOWN, 'w');
    typed(FL_KEYDOWN, 'q'); // held already
    mouse(FL_PUSH, 3, 70);  // the mouse leaves typed keys alone
    mouse(FL_RELEASE, 3, 70);
    typed(FL_KEYUP, 'q');
    // 'q' is key 36 and 'w' key 38, which sound as 60 and 62; the repeated 'q' adds nothing. The
    // mouse's 24 is released first, then 'q'.
    EXPECT_EQ(keys->ons(), (std::vector<int>{36 + 24, 38 + 24, 24}));
    EXPECT_EQ(keys->offs(), (std::vector<int>{24, 36 + 24}));
    // pressed is indexed by key, not by note, hence 38 and not 62.
    EXPECT_EQ(keys->pressed[38], VirKeys::kKeyboard); // "w" still held
    // A key that plays nothing is not the keyboard's.
    Fl::e_keysym = 'a';
    // Returning 0 tells FLTK the event was not used, so that other widgets can still get it.
    EXPECT_EQ(keys->handle(FL_KEYDOWN), 0);
}

TEST_F(VirKeysTest, HighOctaveSendsNotesPastTheMidiRange)
{
    keys->midioct = 5;
    // The highest key gives 71 + 5 * 12 = 131. The note is not limited to 127, and the off message
    // carries the same number, so the two still match.
    keys->presskey(71, 1, VirKeys::kMouse);
    keys->presskey(72, 1, VirKeys::kMouse); // no such key
    keys->releaseall(0);
    EXPECT_EQ(keys->ons(), (std::vector<int>{131}));
    EXPECT_EQ(keys->offs(), (std::vector<int>{131}));
}

TEST_F(VirKeysTest, FullRandomnessSpreadsVelocitiesDownToZero)
{
    // A fixed seed makes the sequence repeatable, so reaching both ends within 2000 presses does
    // not depend on luck.
    mrv::seedRandom(1);
    keys->rndvelocity = 127;
    int lowest = 127, highest = 0;
    for (int i = 0; i < 2000; ++i) {
        keys->presskey(0, 1, VirKeys::kMouse);
        keys->releaseall(0);
        // Each round ends with an on and an off message, so the velocity is in the last but one.
        const int v = keys->sent[keys->sent.size() - 2].velocity;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(lowest, 0);
    // With full randomness the fixed share is zero and the random factor stays below 1, so cutting
    // off the fraction gives 126 at most.
    EXPECT_EQ(highest, 126);

    // Half randomness: r·u + (127 − r)·midivel/127 stays in 49..113.
    keys->rndvelocity = 64;
    // With midivel at 100 the fixed share is 63 * 100 / 127, about 49.6, and the random share adds
    // less than 64. The sum stays below 113.7, and dropping the fraction gives 49 to 113.
    for (int i = 0; i < 500; ++i) {
        keys->presskey(0, 1, VirKeys::kMouse);
        keys->releaseall(0);
        const int v = keys->sent[keys->sent.size() - 2].velocity;
        ASSERT_GE(v, 49);
        ASSERT_LE(v, 113);
    }
}

} // namespace
