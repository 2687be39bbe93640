// Master across threads: one thread loads whole states and instruments,
// rebuilds wavetable samples, resets and switches kit items and parts while
// another renders blocks, sends notes and host input as a host does. Run
// under AddressSanitizer or ThreadSanitizer, it must finish without a crash
// or report on what the master's lock cell guards.

#include "engine/core/Master.h"

#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/parameters/PADnoteParameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(MasterThreadTest, LoadsOnOneThreadWhileAnotherRendersAndPlays)
{
    allocprocessbuffers();
    char dir[] = "/tmp/mrv-threads-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string instrument = std::string(dir) + "/kit.mvi";

    Master master;
    std::string state;
    {
        Master other;
        other.setpartenabled(1, 1);
        other.part[1]->kit_mode = 1;
        other.part[1]->enablekititem(1, 1);
        other.part[1]->kit[1].add_enabled = 1;
        // The other two engines too, with small wavetable samples so that a
        // rebuild stays quick under the sanitizers.
        other.part[1]->kit[1].sub_enabled = 1;
        other.part[1]->kit[1].pad_enabled = 1;
        other.part[1]->kit[1].padsynth->samplesize = 0;
        other.part[1]->kit[1].padsynth->octaves = 0;
        state = other.savetext();
        ASSERT_EQ(0, other.part[1]->saveinstrument(instrument.c_str()));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        const int n = 100; // not the internal block size
        std::vector<float> l(n), r(n), in(n, 0.1f);
        float* outs[2] = {l.data(), r.data()};
        int key = 40;
        while (!stop.load()) {
            master.noteon(0, (unsigned char)key, 100);
            master.noteon(1, (unsigned char)(key + 7), 90);
            master.sethostinput(1, n, 44100, in.data(), in.data());
            master.pullsamples(n, 44100, outs);
            master.noteoff(0, (unsigned char)key);
            master.setcontroller(1, ctl_sustain, key & 1 ? 127 : 0);
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(l[(size_t)i]) && std::isfinite(r[(size_t)i]));
            key = key >= 90 ? 40 : key + 1;
            blocks.fetch_add(1);
        }
    });

    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(master.loadtext(state.c_str()));
        if (round % 3 == 0)
            master.applyparams(); // wavetable samples swapped under sounding notes
        ASSERT_EQ(0, master.part[0]->loadinstrument(instrument.c_str()));
        master.part[1]->enablekititem(2, round & 1);
        master.setpartenabled(2, round & 1);
        if (round % 4 == 3)
            master.setdefaults();
        master.allsoundoff();
    }
    // Let the renderer run past the last change.
    const int seen = blocks.load();
    while (blocks.load() < seen + 20)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 20);
    std::remove(instrument.c_str());
    rmdir(dir);
}

// The part window reaches the part directly: the key limit, the pedal's
// release and the controller buttons release notes while the audio thread
// renders them and deletes those that finished.
TEST(MasterThreadTest, PartWindowReleasesNotesWhileTheAudioThreadDeletesFinishedOnes)
{
    allocprocessbuffers();
    Master master;
    Part& part = *master.part[0];
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        const int n = synth_buffer_size;
        std::vector<float> l((size_t)n), r((size_t)n);
        float* outs[2] = {l.data(), r.data()};
        int key = 40;
        while (!stop.load()) {
            for (int k = 0; k < 4; ++k)
                master.noteon(0, (unsigned char)(key + k), 100);
            master.pullsamples(n, 44100, outs);
            for (int k = 0; k < 4; ++k)
                master.noteoff(0, (unsigned char)(key + k));
            master.pullsamples(n, 44100, outs);
            key = key >= 90 ? 40 : key + 4;
            blocks.fetch_add(1);
        }
    });

    const int until = blocks.load() + 300;
    for (int round = 0; blocks.load() < until; ++round) {
        part.applykeylimit((unsigned char)(1 + round % 3));
        part.releasesustained();
        part.setcontroller(ctl_resetallcontrollers, 0);
        part.releaseallkeys();
        part.applykeylimit(15);
    }
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), until);
}

} // namespace
