// Many instances in one process: each keeps all of its state to itself. Eight strips
// with different settings, rates and block sizes, processed interleaved block by block
// and then on eight threads at once, give exactly the samples each gives alone.

#include <algorithm>
#include <array>
#include <thread>

#include "tests/plugin/strip_session.h"

namespace {
using namespace strip_test;

// Plays a table of differing strips three ways: each alone, all interleaved on one thread, and
// each on its own thread. The alone run gives the reference samples, and the other two must match
// it exactly. Every run builds its input from the same strip entry, so the signals are identical
// and a difference points to state shared between instances. Sessions are opened and checked
// before any block is processed or thread started.
struct Strip {
    const char* name;
    float rate;
    int32_t blockFrames;
    // A view of a backing array, not a container: the arrays live as long as kStrips, and copying
    // a Strip would not copy its settings.
    std::initializer_list<Setting> settings;
    double toneHz;
};

const Strip kStrips[] = {
    {"defaults", 44100.0f, 256, {}, 440.0},
    {"hard compression", 48000.0f, 64, {{idx::Threshold, thresholdCell(-30.0f)}, {idx::Ratio, 1.0f}, {idx::Attack, 0.0f}}, 97.0},
    {"auto release and gain", 44100.0f, 100, {{idx::Release, 1.0f}, {idx::AutoGain, 1.0f}, {idx::Threshold, thresholdCell(-20.0f)}}, 1234.5},
    {"busy equaliser", 48000.0f, 512, {{idx::Hp, 0.6f}, {idx::LfGain, 0.9f}, {idx::LmFreq, 0.7f}, {idx::LmGain, 0.1f}, {idx::HfGain, 0.8f}}, 3000.0},
    {"equaliser first", 44100.0f, 33, {{idx::Order, 1.0f}, {idx::HmGain, 0.2f}, {idx::Lp, 0.2f}}, 700.0},
    {"power off", 48000.0f, 128, {{idx::Power, 0.0f}}, 55.0},
    {"phase and pan", 44100.0f, 1024, {{idx::Phase, 1.0f}, {idx::Pan, panCell(-40.0f)}, {idx::Output, outputCell(7.5f)}}, 220.0},
    {"unsupported rate", 32000.0f, 200, {{idx::LfGain, 1.0f}, {idx::Ratio, 0.5f}}, 880.0},
};
constexpr size_t kStripCount = std::size(kStrips);

// A tone with a beating partner and a louder middle, so the compressor works and releases.
Stereo programme(const Strip& strip, size_t frames) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / strip.rate;
        // Only the middle third is loud: of 11025 frames, 3676 to 7349 get 0.9 and the rest 0.2.
        const double swell = (i > frames / 3 && i < 2 * frames / 3) ? 0.9 : 0.2;
        s.left[i] = static_cast<float>(swell * std::sin(2.0 * M_PI * strip.toneHz * t));
        // The right tone is 1% higher, 444.4 Hz beside 440, so swapped or mixed-up channels would
        // show.
        s.right[i] = static_cast<float>(swell * std::sin(2.0 * M_PI * (strip.toneHz * 1.01) * t + 0.3));
    }
    return s;
}

// A quarter of a second: 11025 frames at 44100 Hz, 8000 at 32000 Hz.
size_t framesOf(const Strip& strip) { return static_cast<size_t>(strip.rate / 4.0f); }

std::unique_ptr<Session> open(const Strip& strip) {
    return std::make_unique<Session>(strip.rate, strip.blockFrames, strip.settings);
}

// One strip's output with the whole process to itself.
std::vector<Stereo> aloneOutputs() {
    std::vector<Stereo> outputs;
    for (const Strip& strip : kStrips) {
        // The session is destroyed at the end of each pass, so no two of these reference sessions
        // exist together.
        auto session = open(strip);
        outputs.push_back(session->run(programme(strip, framesOf(strip)), static_cast<size_t>(strip.blockFrames)));
    }
    return outputs;
}

void expectSameSamples(const Stereo& got, const Stereo& alone, const char* name) {
    SCOPED_TRACE(name);
    // A length mismatch leaves only this function; the caller still compares the remaining strips.
    ASSERT_EQ(got.frames(), alone.frames());
    // equal silence would prove nothing
    EXPECT_GT(*std::max_element(alone.left.begin(), alone.left.end()), 0.05f);
    // Exact float equality without tolerance, since the same input and settings must give the same
    // samples.
    EXPECT_TRUE(got.left == alone.left) << "left differs from the instance alone";
    EXPECT_TRUE(got.right == alone.right) << "right differs from the instance alone";
}

TEST(ManyInstances, InterleavedBlockByBlockSoundAsAlone) {
    const std::vector<Stereo> alone = aloneOutputs();
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<Stereo> inputs, outputs(kStripCount);
    for (const Strip& strip : kStrips) {
        sessions.push_back(open(strip));
        ASSERT_TRUE(sessions.back()->loaded());
        inputs.push_back(programme(strip, framesOf(strip)));
    }
    std::array<size_t, kStripCount> position{};
    // Each pass gives every unfinished strip one block, and the loop ends after a pass in which
    // none had frames left.
    for (bool busy = true; busy;) {
        busy = false;
        for (size_t k = 0; k < kStripCount; ++k) {
            // The last block may be short: 11025 frames in blocks of 256 leave 17 after 43 full
            // ones. Strips with large blocks finish in fewer passes and are then skipped while the
            // others go on.
            const size_t n = std::min(static_cast<size_t>(kStrips[k].blockFrames), inputs[k].frames() - position[k]);
            if (n == 0) continue;
            busy = true;
            Stereo part;
            part.left.assign(inputs[k].left.begin() + position[k], inputs[k].left.begin() + position[k] + n);
            part.right.assign(inputs[k].right.begin() + position[k], inputs[k].right.begin() + position[k] + n);
            const Stereo o = sessions[k]->block(part);
            outputs[k].left.insert(outputs[k].left.end(), o.left.begin(), o.left.end());
            outputs[k].right.insert(outputs[k].right.end(), o.right.begin(), o.right.end());
            position[k] += n;
        }
    }
    for (size_t k = 0; k < kStripCount; ++k) expectSameSamples(outputs[k], alone[k], kStrips[k].name);
}

TEST(ManyInstances, ConcurrentThreadsSoundAsAlone) {
    const std::vector<Stereo> alone = aloneOutputs();
    std::vector<std::unique_ptr<Session>> sessions;
    for (const Strip& strip : kStrips) {
        sessions.push_back(open(strip));
        // Checked before any thread exists, because returning early with a joinable thread would
        // terminate the process.
        ASSERT_TRUE(sessions.back()->loaded());
    }
    // Sized in advance so that each thread assigns its own element and the vector never
    // reallocates under the others.
    std::vector<Stereo> outputs(kStripCount);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < kStripCount; ++k) {
        // The index is captured by value because the loop changes it while threads run; the rest,
        // by reference, outlives them thanks to the joins below.
        threads.emplace_back([&, k] {
            const Strip& strip = kStrips[k];
            outputs[k] = sessions[k]->run(programme(strip, framesOf(strip)), static_cast<size_t>(strip.blockFrames));
        });
    }
    // All threads must finish before any output is read.
    for (std::thread& t : threads) t.join();
    for (size_t k = 0; k < kStripCount; ++k) expectSameSamples(outputs[k], alone[k], kStrips[k].name);
}

}  // namespace
