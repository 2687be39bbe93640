// Save and load of a document about the size of a whole-synthesizer file:
// 16 parts of 8 voices, each with a few dozen parameters.
#include "engine/core/XMLwrapper.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Writes 16 x 8 x 40 = 5120 integers and as many reals. Each openbranchid is paired with a
// closebranch, and a voice closes before the part that holds it.
void writeDocument(XMLwrapper& xml)
{
    for (int part = 0; part < 16; ++part) {
        xml.openbranchid("PART", part);
        xml.putstring("name", "Warm Pad");
        for (int voice = 0; voice < 8; ++voice) {
            xml.openbranchid("VOICE", voice);
            for (int i = 0; i < 40; ++i) {
                const std::string name = "parameter_" + std::to_string(i);
                xml.putint(name.c_str(), i * 3);
                xml.putreal((name + "_real").c_str(), 0.25f * static_cast<float>(i));
            }
            xml.closebranch();
        }
        xml.closebranch();
    }
}

void BM_SaveString(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh wrapper in each pass keeps the document from growing; filling it is timed
        // together with savestring.
        XMLwrapper xml;
        writeDocument(xml);
        benchmark::DoNotOptimize(xml.savestring());
    }
}
BENCHMARK(BM_SaveString)->Unit(benchmark::kMillisecond);

void BM_LoadAndRead(benchmark::State& state)
{
    XMLwrapper out;
    // The document is built once before the loop, so only loading and reading are timed.
    writeDocument(out);
    const std::string text = out.savestring();
    for (auto _ : state) {
        XMLwrapper xml;
        xml.loadstring(text.c_str());
        int sum = 0;
        for (int part = 0; part < 16; ++part) {
            // A branch that was not entered is skipped without leave, which would step out of the
            // parent instead.
            if (!xml.enterid("PART", part))
                continue;
            for (int voice = 0; voice < 8; ++voice) {
                if (!xml.enterid("VOICE", voice))
                    continue;
                // The last integer written to each voice, 39 x 3 = 117; with all 128 voices found
                // the sum is 14976.
                sum += xml.getint127("parameter_39", 0);
                xml.leave();
            }
            xml.leave();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadAndRead)->Unit(benchmark::kMillisecond);

// A chunk of about 1 MB: one element of 100 000 attributes whose unquoted
// values hold a quote, which a count that re-reads tags otherwise than the
// parser could be led past. It must be refused in well under a second.
void BM_RefuseDodgingChunk(benchmark::State& state)
{
    std::string text = "<?xml version=\"1.0\"?>\n<Morvantelis-data><e";
    for (int i = 0; i < 100000; ++i)
        text += " x" + std::to_string(i) + "=y\"";
    text += "/></Morvantelis-data>\n";
    for (auto _ : state) {
        XMLwrapper xml;
        benchmark::DoNotOptimize(xml.loadstring(text.c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RefuseDodgingChunk)->Unit(benchmark::kMillisecond);

} // namespace
