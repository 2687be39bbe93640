// The mrvhost program, run as a user runs it, on the fixture plug-in.

#include "ZeroCrossings.h"
#include "tools/FileBytes.h"
#include "tools/WavFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Passing it on gives the child the test's own
// environment.
extern char** environ;

using mrv::host::WavFile;

namespace {

struct HostRun {
    // Stays -1 when the program could not be started or was ended by a signal, so neither passes
    // for an exit code.
    int status = -1;
    std::string output; // standard output and error together
};

// Runs the program to its end and collects what it printed through a log file. The log's name is
// the same for each call in this process, so calls must follow one another.
HostRun runHost(std::vector<std::string> arguments)
{
    const std::string log = testing::TempDir() + "mrvhost-" + std::to_string(getpid()) + ".log";
    // Has to come before argv is filled: inserting moves the strings, and pointers taken earlier
    // would dangle.
    arguments.insert(arguments.begin(), MRV_HOST_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    // The argument list ends at a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order they were added, so descriptor 1 is already the log when 2 is made
    // a copy of it. Both then share one file position and don't overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    HostRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, MRV_HOST_PROGRAM, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // The log is complete only once the program has ended, so the wait comes before the read.
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (mrv::host::readFileBytes(log, 1 << 20, bytes, error))
        run.output.assign(bytes.begin(), bytes.end());
    std::remove(log.c_str());
    return run;
}

// Gives a test names for its files and removes those it lists in `created`. A test fills the list
// before it makes the files, so that an early failure leaves nothing behind.
class MrvHostTest : public ::testing::Test {
  protected:
    // `name` is appended as it is, so it brings its own dash and suffix. Tests in one process
    // share the rest of the path and need different names.
    std::string path(const char* name)
    {
        return testing::TempDir() + "mrvhost-" + std::to_string(getpid()) + name;
    }
    // A failed ASSERT leaves just this helper; the test that called it goes on, marked as failed.
    void write(const std::string& file, const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(mrv::host::writeFileBytes(file, text.data(), text.size(), error)) << error;
    }
    void TearDown() override
    {
        // Runs after failed assertions too. Removing a file that was never made does no harm.
        for (const std::string& f : created)
            std::remove(f.c_str());
    }
    std::vector<std::string> created;
};

} // namespace

TEST_F(MrvHostTest, RendersANoteListToWavAndSavesTheChunk)
{
    const std::string notes = path("-notes.txt"), wav = path("-out.wav"), chunk = path("-state.chunk");
    created = {notes, wav, chunk};
    // Key 57 from 0 s for 0.5 s at velocity 127; the checks below look for its 220 Hz and for
    // silence after it.
    write(notes, "note 0 0.5 57 127\n");
    const HostRun run = runHost({"--plugin", MRV_TEST_PLUGIN, "--notes", notes, "--rate", "48000", "--block",
                                 "100", "--duration", "1", "--out", wav, "--save-chunk", chunk});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("real-time factor"), std::string::npos) << run.output;

    WavFile file;
    std::string error;
    ASSERT_TRUE(WavFile::read(wav, file, error)) << error;
    EXPECT_EQ(file.sampleRate, 48000);
    ASSERT_EQ(file.channels.size(), 2u);
    ASSERT_EQ(file.frameCount(), 48000u);
    // The note fills the first 0.5 * 48000 = 24000 frames, so the measurement stops there; the
    // silence behind it would spoil the count.
    EXPECT_NEAR(zeroCrossingFrequency(file.channels[0], 48000.0, 0, 24000), 220.0, 0.05);
    float peak = 0.0f, after = 0.0f;
    for (std::size_t i = 0; i < 24000; ++i)
        peak = std::max(peak, std::fabs(file.channels[0][i]));
    for (std::size_t i = 24000; i < 48000; ++i)
        after = std::max(after, std::fabs(file.channels[0][i]));
    EXPECT_NEAR(peak, 0.5f, 0.001f); // velocity 127 at the default gain 0.5
    // Exact on purpose: the fixture's note has no release, so the first frame after it must
    // already be zero.
    EXPECT_EQ(after, 0.0f);

    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(mrv::host::readFileBytes(chunk, 1024, saved, error)) << error;
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "gain=0.5");
}

TEST_F(MrvHostTest, RestoresAChunkBeforePlayingAMidiFile)
{
    const std::string midi = path("-phrase.mid"), wav = path("-chunk.wav"), chunk = path("-in.chunk");
    created = {midi, wav, chunk};
    // Differs from the default gain of 0.5, so the peak at the end shows whether the chunk took
    // effect before the notes played.
    write(chunk, "gain=0.25");
    // Format 0, 96 ticks per quarter at 120 bpm: key 69 for one quarter.
    const std::string smf("MThd\0\0\0\6\0\0\0\1\0\x60"
                          "MTrk\0\0\0\x0d\0\x90\x45\x7f\x60\x80\x45\0\0\xff\x2f\0",
                          35);
    // The text is full of zero bytes. It survives because the string was built with an explicit
    // length and write() goes by size().
    write(midi, smf);
    const HostRun run = runHost({"--plugin", MRV_TEST_PLUGIN, "--midi", midi, "--load-chunk", chunk,
                                 "--float", "--out", wav, "--quiet"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Covers errors as well as normal messages, as both streams go to the same log.
    EXPECT_TRUE(run.output.empty()) << run.output;
    WavFile file;
    std::string error;
    ASSERT_TRUE(WavFile::read(wav, file, error)) << error;
    // The last event at 0.5 s plus the 2 s tail.
    EXPECT_EQ(file.frameCount(), 110250u);
    // No rate was given, so the default of 44100 applies and the quarter note lasts 22050 frames.
    EXPECT_NEAR(zeroCrossingFrequency(file.channels[0], 44100.0, 0, 22050), 440.0, 0.05);
    float peak = 0.0f;
    for (float x : file.channels[0])
        peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(peak, 0.25f, 0.001f);
}

TEST_F(MrvHostTest, FailuresExitWithAMessageAndWriteNothing)
{
    const std::string wav = path("-never.wav"), notes = path("-bad.txt"), chunk = path("-bad.chunk");
    created = {wav, notes, chunk};
    write(notes, "note 0 1 60 100\nnote 0 1 300 100\n");
    write(chunk, "not a chunk");
    // Status 2 stands for a command line that can't be used, 1 for a plug-in or input file that
    // fails later. `message` need only be part of the output.
    struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {"no arguments", {}, 2, "--plugin and --out are required"},
        {"unknown option", {"--plugin", MRV_TEST_PLUGIN, "--out", wav, "--loud"}, 2, "unknown option --loud"},
        {"bad rate",
         {"--plugin", MRV_TEST_PLUGIN, "--out", wav, "--duration", "1", "--rate", "44k"},
         2,
         "--rate"},
        {"no notes, no duration", {"--plugin", MRV_TEST_PLUGIN, "--out", wav}, 2, "--duration is required"},
        {"bad note list", {"--plugin", MRV_TEST_PLUGIN, "--out", wav, "--notes", notes}, 1, "line 2: key"},
        {"plug-in without entry",
         {"--plugin", MRV_TEST_PLUGIN_NO_ENTRY, "--out", wav, "--duration", "1"},
         1,
         "neither VSTPluginMain nor main"},
        {"refused chunk",
         {"--plugin", MRV_TEST_PLUGIN, "--out", wav, "--duration", "1", "--load-chunk", chunk},
         1,
         "did not accept the chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = runHost(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // Checked after each run, so a case that left a WAV file behind is caught under its own
        // name.
        EXPECT_NE(access(wav.c_str(), F_OK), 0);
    }
}
