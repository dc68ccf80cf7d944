// A host's two threads at once: the audio thread processes blocks while the main thread
// edits parameters, reads texts and saves and restores the state. Only the cells and
// the reset request are shared, so nothing may tear, crash or leave a cell out of 0..1.

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_fixture.h"

namespace {

using ThreadsTest = PluginTest;

TEST_F(ThreadsTest, MainThreadEditsWhileAudioRuns) {
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(256);
    plugin->resume();
    const std::vector<uint8_t> saved = plugin->getChunk();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    bool allFinite = true;
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        uint32_t phase = 0;
        while (!stop.load(std::memory_order_relaxed) || blocks.load() < 50) {
            for (size_t i = 0; i < left.size(); ++i, ++phase) {
                left[i] = 0.8f * std::sin(0.031f * static_cast<float>(phase % 20000));
                right[i] = -left[i];
            }
            plugin->processStereo(left.data(), right.data(), 256, 256);
            for (size_t i = 0; i < left.size(); ++i) allFinite = allFinite && std::isfinite(left[i]) && std::isfinite(right[i]);
            blocks.fetch_add(1);
        }
    });

    char text[64];
    for (int round = 0; round < 40; ++round) {
        for (int32_t i = 0; i < 25; ++i) {
            plugin->setParameter(i, static_cast<float>((round * 7 + i * 3) % 11) / 10.0f);
            plugin->dispatch(effGetParamDisplay, i, 0, text);
        }
        plugin->setParameterText(0, "-3.5");
        const std::vector<uint8_t> chunk = plugin->getChunk();
        EXPECT_EQ(chunk.size(), 377u);
        EXPECT_TRUE(plugin->setChunk(round % 2 ? chunk : saved));
    }
    stop.store(true);
    audio.join();

    EXPECT_TRUE(allFinite);
    for (int32_t i = 0; i < 25; ++i) {
        const float cell = plugin->getParameter(i);
        EXPECT_TRUE(cell >= 0.0f && cell <= 1.0f) << i << ": " << cell;
    }
}

// A chunk saved while the audio thread automates a parameter stores one reading of its
// cell: the plain value is that reading's, so a restore never mixes two settings.
TEST_F(ThreadsTest, ChunkEntryIsOneReadingOfItsCell) {
    constexpr int32_t kOutput = 0;
    constexpr size_t kOutputPlainAt = 12 + 1 + 6;  // header, id length, "output"
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) plugin->setParameter(kOutput, i % 2 ? 0.25f : 0.75f);
    });
    while (plugin->getParameter(kOutput) == 0.5f) std::this_thread::yield();

    int mixed = 0;
    for (int round = 0; round < 100000; ++round) {
        const std::vector<uint8_t> chunk = plugin->getChunk();
        ASSERT_EQ(chunk.size(), 377u);
        float plain, cell;
        std::memcpy(&plain, &chunk[kOutputPlainAt], sizeof plain);
        std::memcpy(&cell, &chunk[kOutputPlainAt + 4], sizeof cell);
        if (plain != std::fmaf(cell, 24.0f, -12.0f)) ++mixed;
    }
    stop.store(true);
    automation.join();
    EXPECT_EQ(mixed, 0) << "entries whose plain value belongs to another reading of the cell";
}

}  // namespace
