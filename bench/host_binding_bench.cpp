// Costs of the host binding around the signal path: the MIDI queue's sort (events in
// reverse order are its worst case), the texts a host's generic editor polls, and the
// state chunk a host saves and restores.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace {

std::unique_ptr<vsthost::Instance> loadPlugin() {
    const char* path = std::getenv("KAVREL_PLUGIN");
    auto plugin = vsthost::Instance::load(path ? path : KAVREL_PLUGIN_DEFAULT);
    if (!plugin) std::abort();
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(256);
    plugin->resume();
    return plugin;
}

// One block of 256 frames after `count` note events, queued with falling offsets.
void BM_BlockWithReversedEvents(benchmark::State& state) {
    auto plugin = loadPlugin();
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<VstMidiEvent> events(count);
    std::vector<VstEvent*> pointers(count);
    for (size_t i = 0; i < count; ++i) {
        events[i] = VstMidiEvent{};
        events[i].type = kVstMidiType;
        events[i].byteSize = sizeof(VstMidiEvent);
        events[i].deltaFrames = static_cast<int32_t>((count - i) % 256);
        events[i].midiData[0] = static_cast<char>(0x90);
        pointers[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    std::vector<uint8_t> block(sizeof(VstEvents) + count * sizeof(VstEvent*));
    auto* list = reinterpret_cast<VstEvents*>(block.data());
    list->numEvents = static_cast<int32_t>(count);
    std::memcpy(block.data() + offsetof(VstEvents, events), pointers.data(), count * sizeof(VstEvent*));

    std::vector<float> left(256, 0.1f), right(256, 0.1f);
    for (auto _ : state) {
        plugin->dispatch(effProcessEvents, 0, 0, list);
        plugin->processStereo(left.data(), right.data(), 256, 256);
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(BM_BlockWithReversedEvents)->Arg(0)->Arg(16)->Arg(128)->Arg(1024);

void BM_AllDisplayTexts(benchmark::State& state) {
    auto plugin = loadPlugin();
    char text[64];
    for (auto _ : state) {
        for (int32_t i = 0; i < plugin->numParams(); ++i) {
            plugin->dispatch(effGetParamDisplay, i, 0, text);
            benchmark::DoNotOptimize(text);
        }
    }
}
BENCHMARK(BM_AllDisplayTexts);

void BM_ChunkSaveAndRestore(benchmark::State& state) {
    auto plugin = loadPlugin();
    for (auto _ : state) {
        const std::vector<uint8_t> chunk = plugin->getChunk();
        benchmark::DoNotOptimize(plugin->setChunk(chunk));
    }
}
BENCHMARK(BM_ChunkSaveAndRestore);

}  // namespace

BENCHMARK_MAIN();
