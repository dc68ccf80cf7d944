#pragma once
// A Kavrel instance driven through the project's LV2 host, as an LV2 host drives it:
// instantiate at a rate, every control port connected to a value of its own (the table's
// defaults unless a test sets one), activate, then run on canary-guarded audio buffers.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "strip/parameter_table.h"
#include "tests/plugin/strip_session.h"
#include "tools/lv2host/lv2_host.h"

namespace lv2test {

using strip_test::GuardedChannel;
using strip_test::Stereo;

constexpr const char* kUri = "urn:wendrask:kavrel";
constexpr uint32_t kAudioPorts = 4;
constexpr size_t kParameters = strip::kParameterTable.size();
inline uint32_t portOf(int32_t parameter) { return kAudioPorts + static_cast<uint32_t>(parameter); }

// A control value in the parameter's plain units.
struct PlainSetting {
    int32_t index;
    float plain;
};

class Lv2Session {
public:
    explicit Lv2Session(double rate, std::initializer_list<PlainSetting> settings = {},
                        lv2host::Features features = {true, 8192}) {
        std::string error;
        host_ = lv2host::Instance::load(lv2host::pluginPath(), kUri, rate, features, &error);
        if (!host_) {
            ADD_FAILURE() << "plugin did not load: " << error;
            return;
        }
        for (size_t i = 0; i < kParameters; ++i) {
            controls_[i] = strip::kParameterTable[i].defaultValue;
            host_->connect(portOf(static_cast<int32_t>(i)), &controls_[i]);
        }
        for (const PlainSetting& s : settings) set(s.index, s.plain);
        host_->activate();
    }
    bool loaded() const { return host_ != nullptr; }
    lv2host::Instance& host() { return *host_; }

    void set(int32_t index, float plain) { controls_[static_cast<size_t>(index)] = plain; }
    // A control port's value: what the test set, or what the plugin wrote to a meter.
    float port(int32_t index) const { return controls_[static_cast<size_t>(index)]; }
    void disconnect(int32_t index) { host_->connect(portOf(index), nullptr); }

    // One run on separate input and output buffers, or in place.
    Stereo block(const Stereo& in, bool inPlace = false) {
        const size_t n = in.frames();
        GuardedChannel inL(n), inR(n), outL(n), outR(n);
        std::copy(in.left.begin(), in.left.end(), inL.data());
        std::copy(in.right.begin(), in.right.end(), inR.data());
        float* outputs[2] = {inPlace ? inL.data() : outL.data(), inPlace ? inR.data() : outR.data()};
        host_->connect(0, inL.data());
        host_->connect(1, inR.data());
        host_->connect(2, outputs[0]);
        host_->connect(3, outputs[1]);
        host_->run(static_cast<uint32_t>(n));
        EXPECT_TRUE(inL.canariesIntact() && inR.canariesIntact() && outL.canariesIntact() && outR.canariesIntact())
            << "write outside the block";
        Stereo out;
        out.left.assign(outputs[0], outputs[0] + n);
        out.right.assign(outputs[1], outputs[1] + n);
        return out;
    }

private:
    std::unique_ptr<lv2host::Instance> host_;
    std::array<float, kParameters> controls_{};
};

// The signal in consecutive runs of blockFrames.
template <typename Session>
Stereo runInBlocks(Session& session, const Stereo& in, size_t blockFrames) {
    Stereo out;
    for (size_t start = 0; start < in.frames(); start += blockFrames) {
        const size_t n = std::min(blockFrames, in.frames() - start);
        Stereo part;
        part.left.assign(in.left.begin() + static_cast<long>(start), in.left.begin() + static_cast<long>(start + n));
        part.right.assign(in.right.begin() + static_cast<long>(start), in.right.begin() + static_cast<long>(start + n));
        const Stereo o = session.block(part);
        out.left.insert(out.left.end(), o.left.begin(), o.left.end());
        out.right.insert(out.right.end(), o.right.begin(), o.right.end());
    }
    return out;
}

// Bit-for-bit equality of two signals; names the first sample that differs.
inline ::testing::AssertionResult sameBits(const Stereo& a, const Stereo& b) {
    if (a.frames() != b.frames()) return ::testing::AssertionFailure() << a.frames() << " vs " << b.frames() << " frames";
    for (size_t i = 0; i < a.frames(); ++i) {
        if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 ||
            std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "frame " << i << ": " << a.left[i] << "/" << a.right[i] << " vs "
                                                 << b.left[i] << "/" << b.right[i];
    }
    return ::testing::AssertionSuccess();
}

// A busy test signal: two tones, a burst of loud pseudo-noise, a quiet stretch.
inline Stereo busySignal(size_t frames, double rate) {
    Stereo s(frames);
    uint32_t noise = 12345u;
    for (size_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / rate;
        const double burst = (i / 4096) % 3 == 1 ? 0.8 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) : 0.0;
        const double level = (i / 8192) % 4 == 3 ? 0.001 : 0.5;
        s.left[i] = static_cast<float>(level * std::sin(2.0 * M_PI * 220.0 * t) + burst);
        s.right[i] = static_cast<float>(level * std::sin(2.0 * M_PI * 3100.0 * t) - 0.5 * burst);
    }
    return s;
}

}  // namespace lv2test
