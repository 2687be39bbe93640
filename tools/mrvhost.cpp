// mrvhost: the project's headless VST 2 host. Loads a plug-in library, plays
// a note list or a standard MIDI file through it at a chosen rate and block
// size, writes outputs 0 and 1 to a WAV file, optionally restores and saves
// the plug-in's chunk, and reports the CPU time of the render.

#include "tools/FileBytes.h"
#include "tools/MidiFile.h"
#include "tools/NoteList.h"
#include "tools/OfflineRenderer.h"
#include "tools/PluginModule.h"
#include "tools/VstHost.h"
#include "tools/WavFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace mrv::host;

constexpr char kUsage[] =
    "usage: mrvhost --plugin FILE.so --out FILE.wav [--notes FILE | --midi FILE.mid] [options]\n"
    "  --rate HZ           sample rate, 8000..384000 (default 44100)\n"
    "  --block FRAMES      block size, 1..65536 (default 256)\n"
    "  --duration SECONDS  length of the render (default: the last event + 2 s;\n"
    "                      required without notes)\n"
    "  --float             32-bit float samples (default 16-bit PCM)\n"
    "  --load-chunk FILE   restore this state before playing\n"
    "  --save-chunk FILE   save the state after playing\n"
    "  --quiet             no report\n"
    "Note list lines: note <start> <length> <key> <velocity> [channel],\n"
    "cc <time> <controller> <value> [channel], bend <time> <value> [channel].\n";

// Largest chunk file read back: the plug-in caps what it accepts itself.
constexpr std::size_t kMaxChunkBytes = 64u << 20;
// Time added after the last event when no duration is given, so that notes can ring out: a last
// event at 10 s gives a 12 s render.
constexpr double kTailSeconds = 2.0;
// Bounds --duration and also the length worked out from the events.
constexpr double kMaxDurationSeconds = 3600.0;

// An empty string means the option was not given, and so does a negative duration; the parser
// accepts durations from 0 up, so -1 cannot come from the user.
struct Options {
    std::string plugin, out, notes, midi, loadChunk, saveChunk;
    double rate = 44100.0;
    int block = 256;
    double duration = -1.0;
    bool floatSamples = false;
    bool quiet = false;
};

// The whole text must be a number within the range, so "44100x" and an empty text fail. from_chars
// ignores the locale, so the decimal sign is a point. NaN fails both comparisons and is refused.
// On a range failure `value` has already been overwritten, so callers must give up when this
// returns false.
bool number(const char* text, double low, double high, double& value)
{
    const char* end = text + std::strlen(text);
    auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end && value >= low && value <= high;
}

// Works like number() for whole numbers: "2.5" is refused because parsing stops at the point, and
// a value too big for an int is reported through ec.
bool integer(const char* text, int low, int high, int& value)
{
    const char* end = text + std::strlen(text);
    auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end && value >= low && value <= high;
}

// Fills `options`; false with a reason in `error`.
bool parseArguments(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--float") {
            options.floatSamples = true;
            continue;
        }
        if (flag == "--quiet") {
            options.quiet = true;
            continue;
        }
        // Checked before the value is fetched, so an unknown option at the end of the line is
        // reported as unknown and not as lacking a value.
        static const char* const kValueFlags[] = {"--plugin", "--out",        "--notes",
                                                  "--midi",   "--load-chunk", "--save-chunk",
                                                  "--rate",   "--block",      "--duration"};
        if (std::find(std::begin(kValueFlags), std::end(kValueFlags), flag) == std::end(kValueFlags)) {
            error = flag.rfind("--", 0) == 0 ? "unknown option " + flag : "unexpected argument " + flag;
            return false;
        }
        if (i + 1 >= argc) {
            error = flag + " needs a value";
            return false;
        }
        // The next argument is taken as it stands, even if it starts with "--", and the loop then
        // skips it. A repeated option overwrites the earlier value.
        const char* value = argv[++i];
        if (flag == "--plugin")
            options.plugin = value;
        else if (flag == "--out")
            options.out = value;
        else if (flag == "--notes")
            options.notes = value;
        else if (flag == "--midi")
            options.midi = value;
        else if (flag == "--load-chunk")
            options.loadChunk = value;
        else if (flag == "--save-chunk")
            options.saveChunk = value;
        else if (flag == "--rate") {
            if (!number(value, 8000.0, 384000.0, options.rate)) {
                error = "--rate must be 8000..384000";
                return false;
            }
        } else if (flag == "--block") {
            if (!integer(value, 1, 65536, options.block)) {
                error = "--block must be 1..65536";
                return false;
            }
        } else if (flag == "--duration") {
            if (!number(value, 0.0, kMaxDurationSeconds, options.duration)) {
                error = "--duration must be 0..3600 seconds";
                return false;
            }
        }
    }
    if (options.plugin.empty() || options.out.empty()) {
        error = "--plugin and --out are required";
        return false;
    }
    if (!options.notes.empty() && !options.midi.empty()) {
        error = "give --notes or --midi, not both";
        return false;
    }
    // A duration of 0 counts as given; the default of -1 does not.
    if (options.notes.empty() && options.midi.empty() && options.duration < 0.0) {
        error = "without notes, --duration is required";
        return false;
    }
    return true;
}

// Gives exit status 1 for failures while running; main returns 2 for a bad command line.
int fail(const std::string& message)
{
    std::fprintf(stderr, "mrvhost: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parseArguments(argc, argv, options, error)) {
        std::fprintf(stderr, "mrvhost: %s\n%s", error.c_str(), kUsage);
        return 2;
    }

    // Notes, MIDI and the chunk file are read before the plug-in is loaded, so a bad input file
    // ends the run without starting plug-in code.
    std::vector<TimedMidiEvent> events;
    double lastEvent = 0.0;
    if (!options.notes.empty() && !NoteList::load(options.notes, events, error))
        return fail(error);
    if (!options.midi.empty()) {
        MidiFile file;
        if (!MidiFile::load(options.midi, file, error))
            return fail(error);
        events = std::move(file.events);
        // The file's own length can lie beyond its last event; the loop below keeps the later of
        // the two.
        lastEvent = file.lengthSeconds;
    }
    for (const TimedMidiEvent& e : events)
        lastEvent = std::max(lastEvent, e.seconds);
    // A given duration wins even if events lie after it. Otherwise the tail is added and the sum
    // capped: a last event at 3599 s gives 3600 s, not 3601 s.
    const double duration =
        options.duration >= 0.0 ? options.duration : std::min(lastEvent + kTailSeconds, kMaxDurationSeconds);

    std::vector<std::uint8_t> chunk;
    if (!options.loadChunk.empty() && !readFileBytes(options.loadChunk, kMaxChunkBytes, chunk, error))
        return fail(error);

    auto module = PluginModule::load(options.plugin, error);
    if (!module)
        return fail(error);
    RenderResult result;
    // Declared outside the block because the chunk is written to disk after the plug-in is gone.
    std::vector<char> savedChunk;
    {
        // The host keeps a reference to the module, so it lives in an inner block that ends before
        // module.reset(). The early returns inside keep that order too, since the inner object is
        // destroyed first.
        VstHost host(*module);
        if (!host.instantiate(error))
            return fail(error);
        host.open();
        host.setSampleRate(static_cast<float>(options.rate));
        host.setBlockSize(options.block);
        // outputCount() reports the host's buffers, which setBlockSize() sizes, so this test has
        // to follow that call.
        if (host.outputCount() < 2)
            return fail(options.plugin + " has fewer than two outputs");
        // Restored before resume() and the first block, so the notes play with the saved state. An
        // answer of 0 is taken as a refusal.
        if (!options.loadChunk.empty() && host.setChunk(chunk.data(), chunk.size()) == 0)
            return fail("the plug-in did not accept the chunk in " + options.loadChunk);
        host.resume();
        result = OfflineRenderer::render(host, events, duration, 0, 2);
        host.suspend();
        // Taken after the render, so the chunk includes what the played events changed, and before
        // close(), which makes the plug-in delete its effect.
        if (!options.saveChunk.empty()) {
            savedChunk = host.getChunk();
            if (savedChunk.empty())
                return fail("the plug-in gave no chunk to save");
        }
        host.close();
    }
    module.reset();

    // The chunk goes to disk before the audio, so it is kept even if writing the WAV file then
    // fails.
    if (!options.saveChunk.empty() &&
        !writeFileBytes(options.saveChunk, savedChunk.data(), savedChunk.size(), error))
        return fail(error);
    WavFile wav;
    // The WAV header holds whole hertz, so a fractional rate is rounded: 44100.4 becomes 44100.
    wav.sampleRate = static_cast<int>(std::lround(options.rate));
    // Moves the samples out of the result; the report below reads just its times.
    wav.channels = std::move(result.channels);
    if (!wav.write(options.out, options.floatSamples ? WavSampleFormat::float32 : WavSampleFormat::pcm16,
                   error))
        return fail(error);

    if (!options.quiet) {
        std::printf("mrvhost: %.3f s of audio at %.0f Hz in blocks of %d frames, %zu events\n",
                    result.audioSeconds, options.rate, options.block, events.size());
        std::printf("mrvhost: CPU time %.4f s, real-time factor %.4f", result.cpuSeconds,
                    result.realTimeFactor());
        // Skipped when the measured time is 0, which would divide by zero. 10 s of audio in 0.5 s
        // of CPU time prints 20.0.
        if (result.cpuSeconds > 0.0)
            std::printf(" (%.1f times faster than real time)", result.audioSeconds / result.cpuSeconds);
        std::printf("\nmrvhost: wrote %s\n", options.out.c_str());
    }
    return 0;
}
