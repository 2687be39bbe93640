// Part: the note slots under poly, mono and legato play, the key limit and
// its stealing, sustain, kit items split by key range, the slot overflow,
// all sound off and all notes off, gains and panning.
//
// The slots are observed through their status and key and the number of
// notes they hold, which is what the part itself decides; the sound of the
// notes belongs to the note engines and to the Master tests.

#include "engine/core/Part.h"

#include "engine/core/Master.h"
#include "engine/core/Microtonal.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/filters/FFTengine.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// Gives a test its own Part, already enabled. The tuning, the FFT engine and the mutex are
// declared before the part, so they are destroyed after it and the addresses handed to the part
// stay valid until it is gone.
class PartTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Comes first in every set-up. A call made while the buffers exist keeps them, so
        // repeating it for each test is harmless.
        allocprocessbuffers();
        fft = std::make_unique<FFTengine>(synth_oscil_size);
        part = std::make_unique<Part>(&microtonal, fft.get(), &cell, 0, nullptr);
        part->enabled = 1;
    }

    // Keys of the slots in a state, in slot order.
    std::vector<int> keys(int status) const
    {
        // The result follows the slot index, not the order in which the keys were struck, and a
        // key held by two slots appears twice.
        std::vector<int> k;
        for (const NoteSlot& s : part->slots)
            if (s.status == status)
                k.push_back(s.note);
        return k;
    }
    int used() const
    {
        int n = 0;
        // Each comparison adds 0 or 1, so playing, sustained and released slots all count as used.
        for (const NoteSlot& s : part->slots)
            n += s.status != NoteSlot::free;
        return n;
    }

    Microtonal microtonal;
    std::unique_ptr<FFTengine> fft;
    std::mutex cell;
    std::unique_ptr<Part> part;
};

using Keys = std::vector<int>;

TEST_F(PartTest, KeyLimitReleasesTheOldestHeldNote)
{
    // With room for two held notes, the third note forces the part to pick one to give up. A block
    // is rendered between the notes so that they start at different times.
    part->key_limit = 2;
    part->NoteOn(60, 100, 0);
    part->renderblock();
    part->NoteOn(62, 100, 0);
    part->renderblock();
    part->NoteOn(64, 100, 0);
    EXPECT_EQ(Keys({62, 64}), keys(NoteSlot::playing));
    // 60 is released, not freed: it leaves the count of held notes but keeps its slot while it
    // fades.
    EXPECT_EQ(Keys({60}), keys(NoteSlot::released));
    part->renderblock();
    // 62 is now the oldest of the two playing notes, so it makes room for 65.
    part->NoteOn(65, 100, 0);
    EXPECT_EQ(Keys({64, 65}), keys(NoteSlot::playing));
}

TEST_F(PartTest, MonoModeReplaysTheStillHeldKeyWithItsVelocity)
{
    part->poly_mode = 0;
    // The two velocities differ so that the check below can tell whose velocity the memory of key
    // 60 holds.
    part->NoteOn(60, 30, 0);
    part->NoteOn(64, 120, 0);
    EXPECT_EQ(Keys({64}), keys(NoteSlot::playing));
    EXPECT_EQ(Keys({60}), keys(NoteSlot::released));
    // 60 is still held down when 64 goes up, so it sounds again without a new NoteOn from the
    // player.
    part->noteoff(64);
    EXPECT_EQ(Keys({60}), keys(NoteSlot::playing));
    EXPECT_EQ(30, part->keymemory[60].velocity);
    // The replay leaves 60 in the held list exactly once, so the single noteoff below empties the
    // list.
    EXPECT_EQ(Keys({60}), Keys(part->heldkeys.begin(), part->heldkeys.end()));
    part->noteoff(60);
    EXPECT_TRUE(keys(NoteSlot::playing).empty());
    EXPECT_TRUE(part->heldkeys.empty());
}

TEST_F(PartTest, LegatoRestartsTheNoteAndItsSilentTwinInsteadOfStartingNew)
{
    part->poly_mode = 0;
    part->legato_mode = 1;
    part->NoteOn(60, 100, 0);
    // One key fills two slots, the audible note and its silent twin, with one note in each; hence
    // the two active notes expected below.
    EXPECT_EQ(Keys({60, 60}), keys(NoteSlot::playing));
    const int notes = part->activenotes();
    EXPECT_EQ(2, notes);
    const int pos = part->lastpos, posb = part->lastposb;
    EXPECT_NE(pos, posb);

    part->NoteOn(64, 100, 0);
    EXPECT_EQ(Keys({64, 64}), keys(NoteSlot::playing));
    // The same count and the same two positions show that the pair was restarted in place and no
    // further slot was taken.
    EXPECT_EQ(notes, part->activenotes());
    EXPECT_EQ(pos, part->lastpos);
    EXPECT_EQ(posb, part->lastposb);

    part->noteoff(64); // back to the held 60, still legato
    EXPECT_EQ(Keys({60, 60}), keys(NoteSlot::playing));
    // Counts released slots too, so this also shows that nothing of key 64 is left fading.
    EXPECT_EQ(2, used());
}

TEST_F(PartTest, LegatoTwinNeverTakesABusySlot)
{
    part->poly_mode = 0;
    part->legato_mode = 1;
    // Every slot but one is held by released notes.
    for (int i = 0; i < Part::kSlots - 1; ++i) {
        // The slots are marked by hand, which leaves exactly the last one free. Key 1 keeps them
        // apart from the 60 played below.
        part->slots[i].status = NoteSlot::released;
        part->slots[i].note = 1;
        part->slots[i].itemsplaying = 1;
    }
    part->NoteOn(60, 100, 0);
    // The note gets the one free slot. Its twin finds none, so it is left out, the released slots
    // stay as they were and the legato pair is marked as not valid.
    EXPECT_EQ(Keys({60}), keys(NoteSlot::playing));
    EXPECT_EQ(Part::kSlots - 1, (int)keys(NoteSlot::released).size());
    EXPECT_EQ(0, part->lastlegatomodevalid);
}

TEST_F(PartTest, PolyAndLegatoTogetherWarnOnceAndDropLegato)
{
    // poly_mode keeps its default, under which several keys sound at once, so the two modes
    // contradict each other here.
    part->legato_mode = 1;
    testing::internal::CaptureStderr();
    part->NoteOn(60, 100, 0);
    part->NoteOn(62, 100, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, part->legato_mode);
    // One line for two notes: the first NoteOn clears legato_mode, so the second has nothing left
    // to warn about.
    EXPECT_EQ(1u, std::count(err.begin(), err.end(), '\n'));
    EXPECT_NE(std::string::npos, err.find("Disabling Legato mode"));
    EXPECT_EQ(Keys({60, 62}), keys(NoteSlot::playing));
}

TEST_F(PartTest, SustainHoldsReleasedKeysUntilThePedalLifts)
{
    part->setcontroller(ctl_sustain, 127);
    part->NoteOn(60, 100, 0);
    // With the pedal down the slot becomes sustained instead of released; lifting the pedal below
    // completes the release.
    part->noteoff(60);
    EXPECT_EQ(Keys({60}), keys(NoteSlot::sustained));
    part->setcontroller(ctl_sustain, 0);
    EXPECT_EQ(Keys({60}), keys(NoteSlot::released));
}

TEST_F(PartTest, KitItemsSoundByKeyRangeAndMode)
{
    struct Case {
        const char* name;
        int mode;
        int key;
        int notes;
    };
    const Case cases[] = {
        {"off: item 0 alone, whatever its range", 0, 90, 1}, {"multi: below the split only item 0", 1, 40, 1},
        {"multi: above the split only item 1", 1, 90, 1},    {"multi: in the overlap both", 1, 55, 2},
        {"single: in the overlap the first", 2, 55, 1},
    };
    // Item 0 covers the keys up to 59 and item 1 those from 50, so 50 to 59 belong to both: 40
    // hits item 0, 90 item 1 and 55 both.
    part->kit[0].max_key = 59;
    part->enablekititem(1, 1);
    part->kit[1].add_enabled = 1;
    part->kit[1].min_key = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        part->kit_mode = (unsigned char)c.mode;
        part->NoteOn((unsigned char)c.key, 100, 0);
        EXPECT_EQ(c.notes, part->activenotes());
        // Clears the notes before the next case; otherwise the counts would add up from case to
        // case.
        part->silence();
    }
}

TEST_F(PartTest, MutedAndOutOfRangeKeysStartNothing)
{
    part->min_key = 40;
    // 39 is just below the lowest key. The 60 that follows is in range but meets note_on 0;
    // neither may take a slot.
    part->NoteOn(39, 100, 0);
    part->note_on = 0;
    part->NoteOn(60, 100, 0);
    EXPECT_EQ(0, used());
    part->note_on = 1;
    part->kit_mode = 1;
    part->kit[0].muted = 1;
    part->NoteOn(60, 100, 0);
    // This time the key is accepted, but the one kit item is muted and contributes no note.
    EXPECT_EQ(0, part->activenotes());
    part->renderblock(); // a slot without notes is freed
    EXPECT_EQ(0, used());
}

TEST_F(PartTest, TheSixtyFifthNoteIsDroppedWithTheMessage)
{
    // Raised so that the key limit does not release notes before the slots run out.
    part->key_limit = 127;
    testing::internal::CaptureStderr();
    for (int k = 0; k < Part::kSlots; ++k)
        part->NoteOn((unsigned char)(30 + k), 100, 0);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(Part::kSlots, used());

    testing::internal::CaptureStderr();
    // No slot is free, so the new note is dropped with a message. All the old notes go on playing;
    // none is stolen.
    part->NoteOn(120, 100, 0);
    EXPECT_EQ("NOTES TOO MANY (> POLIPHONY) - (Part::NoteOn(..))\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(Part::kSlots, (int)keys(NoteSlot::playing).size());
    part->renderblock();
}

TEST_F(PartTest, AllNotesOffReleasesAndAllSoundOffFreesEverySlot)
{
    part->NoteOn(60, 100, 0);
    part->NoteOn(64, 100, 0);
    part->setcontroller(ctl_allnotesoff, 0);
    EXPECT_EQ(Keys({60, 64}), keys(NoteSlot::released));
    // The request takes effect in the next block: both slots are still in use until renderblock
    // has run.
    part->setcontroller(ctl_allsoundsoff, 0);
    EXPECT_EQ(2, used());
    part->renderblock();
    EXPECT_EQ(0, used());
    EXPECT_EQ(0, part->activenotes());
}

TEST_F(PartTest, DisablingAKitItemKillsTheNotesThatUseIt)
{
    part->kit_mode = 1;
    part->enablekititem(1, 1);
    part->kit[1].add_enabled = 1;
    part->NoteOn(60, 100, 0);
    EXPECT_EQ(2, part->activenotes());
    // The note uses items 0 and 1. Removing item 1 ends the whole note, so the count falls to 0
    // and not to 1.
    part->enablekititem(1, 0);
    EXPECT_EQ(0, part->activenotes());
    EXPECT_EQ(nullptr, part->kit[1].addsynth);
}

TEST_F(PartTest, VolumeAndPanningGains)
{
    // The values fit 40 dB spread over 96 steps: 96 is 0 dB, 0 is -40 dB (0.01) and 127 is about
    // +12.9 dB (4.42).
    struct Case {
        int volume;
        float gain;
    };
    for (const Case& c : {Case{96, 1.0f}, Case{0, 0.01f}, Case{127, 4.4234f}}) {
        SCOPED_TRACE(c.volume);
        part->setvolume((unsigned char)c.volume);
        // The tolerance is a thousandth of the expected gain, so 0.01 is checked to 0.00001 and
        // 4.4234 to about 0.0044.
        EXPECT_NEAR(c.gain, part->gain, c.gain * 1e-3);
    }
    part->setpanning(127);
    EXPECT_FLOAT_EQ(1.0f, part->pan);
    part->setpanning(0);
    EXPECT_FLOAT_EQ(0.0f, part->pan);
    // Expression scales the volume gain.
    part->setvolume(96);
    // Volume 96 alone gives 1.0, so the drop below 0.1 comes from the expression controller.
    part->setcontroller(ctl_expression, 0);
    EXPECT_LT(part->gain, 0.1f);
}

} // namespace
