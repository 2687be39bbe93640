/*
 * Renders by pulling the host through the timeline block by block. Event times first become
 * absolute frames in a sorted schedule; a single index then walks it once, queueing each block's
 * events before that block is processed. Finished blocks are copied from the host's output buffers
 * into result channels sized in advance.
 */
#include "tools/OfflineRenderer.h"

#include "tools/CpuClock.h"

#include <algorithm>
#include <cmath>

namespace mrv::host {

RenderResult OfflineRenderer::render(VstHost& host, const std::vector<TimedMidiEvent>& events, double seconds,
                                     int firstChannel, int channelCount)
{
    const double rate = host.sampleRate();
    const int block = host.blockSize();
    const long long total = seconds > 0.0 ? std::llround(seconds * rate) : 0;

    struct Scheduled {
        long long frame;
        TimedMidiEvent event;
    };
    std::vector<Scheduled> schedule;
    for (const TimedMidiEvent& e : events)
        schedule.push_back({std::llround(std::max(e.seconds, 0.0) * rate), e});
    // Stable, so events on one frame keep the caller's order.
    std::stable_sort(schedule.begin(), schedule.end(),
                     [](const Scheduled& a, const Scheduled& b) { return a.frame < b.frame; });

    RenderResult result;
    const int first = std::clamp(firstChannel, 0, host.outputCount());
    // Bounded below by first, so a negative count collects nothing.
    const int last = std::clamp(firstChannel + channelCount, first, host.outputCount());
    result.channels.assign(last - first, std::vector<float>(static_cast<std::size_t>(total)));
    result.audioSeconds = static_cast<double>(total) / rate;

    std::size_t next = 0;
    double cpu = 0.0;
    for (long long start = 0; start < total; start += block) {
        const int frames = static_cast<int>(std::min<long long>(block, total - start));
        // At 44100 Hz with blocks of 256, an event at 0.01 s is frame 441 and goes into the block
        // starting at 256 with offset 185.
        for (; next < schedule.size() && schedule[next].frame < start + frames; ++next) {
            const TimedMidiEvent& e = schedule[next].event;
            host.queueMidi(static_cast<int>(schedule[next].frame - start), e.bytes[0],
                           e.size > 1 ? e.bytes[1] : 0, e.size > 2 ? e.bytes[2] : 0);
        }
        // processReplacing also delivers the queued events, so their cost is counted here.
        const double before = CpuClock::threadSeconds();
        host.processReplacing(frames);
        cpu += CpuClock::threadSeconds() - before;
        for (int c = first; c < last; ++c)
            std::copy(host.output(c), host.output(c) + frames, result.channels[c - first].begin() + start);
    }
    result.cpuSeconds = cpu;
    return result;
}

} // namespace mrv::host
