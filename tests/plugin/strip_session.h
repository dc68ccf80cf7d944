#pragma once
// A Kavrel instance driven through the project's host, as a host drives it: rate,
// block size, parameter cells, resume, then processReplacing on canary-guarded buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "strip/parameter_ids.h"
#include "tests/plugin/load_plugin.h"

namespace strip_test {

// The host's parameter indices.
namespace idx = param;

// Normalized cells for plain values of the linear parameters and for choice positions.
inline float outputCell(float dB) { return (dB + 12.0f) / 24.0f; }
inline float thresholdCell(float dB) { return (dB + 40.0f) / 50.0f; }
inline float panCell(float pan) { return (pan + 100.0f) / 200.0f; }
inline float choiceCell(int32_t index, int32_t count) { return static_cast<float>(index) / (count - 1); }

// Rate, compressor and equaliser switched off unless a test asks: many tests look at
// one stage alone.
struct Setting {
    int32_t index;
    float cell;
};
inline const std::initializer_list<Setting> kPlainStrip = {{idx::CompIn, 0.0f}, {idx::EqIn, 0.0f}};

// A stereo signal, one vector per channel.
struct Stereo {
    std::vector<float> left, right;
    Stereo() = default;
    explicit Stereo(size_t frames, float l = 0.0f, float r = 0.0f) : left(frames, l), right(frames, r) {}
    size_t frames() const { return left.size(); }
};

// A channel buffer with canaries on both sides that catch writes outside the block.
class GuardedChannel {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint32_t kCanaryBits = 0x7fc0dea1u;  // a NaN no computation produces

    explicit GuardedChannel(size_t frames) : storage_(frames + 2 * kGuard), frames_(frames) {
        float canary;
        std::memcpy(&canary, &kCanaryBits, sizeof canary);
        for (size_t i = 0; i < kGuard; ++i) storage_[i] = storage_[kGuard + frames + i] = canary;
    }
    float* data() { return storage_.data() + kGuard; }
    bool canariesIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bits(storage_[i]) != kCanaryBits || bits(storage_[kGuard + frames_ + i]) != kCanaryBits) return false;
        return true;
    }

private:
    static uint32_t bits(float x) {
        uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }
    std::vector<float> storage_;
    size_t frames_;
};

class Session {
public:
    Session(float rate, int32_t blockSize, std::initializer_list<Setting> settings = kPlainStrip,
            std::initializer_list<Setting> more = {}) {
        host_ = loadPluginOrStop();
        host_->setSampleRate(rate);
        host_->setBlockSize(blockSize);
        for (const Setting& s : settings) host_->setParameter(s.index, s.cell);
        for (const Setting& s : more) host_->setParameter(s.index, s.cell);
        host_->resume();
    }
    bool loaded() const { return host_ != nullptr; }
    vsthost::Instance& host() { return *host_; }

    void set(int32_t index, float cell) { host_->setParameter(index, cell); }
    float cell(int32_t index) { return host_->getParameter(index); }

    // One processReplacing call on separate input and output buffers.
    Stereo block(const Stereo& in) {
        const size_t n = in.frames();
        GuardedChannel inL(n), inR(n), outL(n), outR(n);
        std::copy(in.left.begin(), in.left.end(), inL.data());
        std::copy(in.right.begin(), in.right.end(), inR.data());
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        host_->processReplacing(ins, outs, static_cast<int32_t>(n));
        EXPECT_TRUE(inL.canariesIntact() && inR.canariesIntact() && outL.canariesIntact() && outR.canariesIntact())
            << "write outside the block";
        Stereo out;
        out.left.assign(outL.data(), outL.data() + n);
        out.right.assign(outR.data(), outR.data() + n);
        return out;
    }
    // One processReplacing call in place.
    Stereo blockInPlace(const Stereo& in) {
        const size_t n = in.frames();
        GuardedChannel l(n), r(n);
        std::copy(in.left.begin(), in.left.end(), l.data());
        std::copy(in.right.begin(), in.right.end(), r.data());
        float* io[2] = {l.data(), r.data()};
        host_->processReplacing(io, io, static_cast<int32_t>(n));
        EXPECT_TRUE(l.canariesIntact() && r.canariesIntact()) << "write outside the block";
        Stereo out;
        out.left.assign(l.data(), l.data() + n);
        out.right.assign(r.data(), r.data() + n);
        return out;
    }
    // The whole signal in consecutive blocks of blockFrames.
    Stereo run(const Stereo& in, size_t blockFrames) {
        Stereo out;
        for (size_t start = 0; start < in.frames(); start += blockFrames) {
            const size_t n = std::min(blockFrames, in.frames() - start);
            Stereo part;
            part.left.assign(in.left.begin() + start, in.left.begin() + start + n);
            part.right.assign(in.right.begin() + start, in.right.begin() + start + n);
            const Stereo o = block(part);
            out.left.insert(out.left.end(), o.left.begin(), o.left.end());
            out.right.insert(out.right.end(), o.right.begin(), o.right.end());
        }
        return out;
    }

private:
    std::unique_ptr<vsthost::Instance> host_;
};

inline Stereo sine(size_t frames, double rate, double frequency, float amplitude) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const float x = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
        s.left[i] = x;
        s.right[i] = x;
    }
    return s;
}

inline double rmsDb(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

// The automate calls the plugin made for one parameter, in order.
inline std::vector<float> automatedValues(const vsthost::Instance& host, int32_t index) {
    std::vector<float> values;
    for (const vsthost::HostCall& c : host.calls)
        if (c.opcode == audioMasterAutomate && c.index == index) values.push_back(c.opt);
    return values;
}

}  // namespace strip_test
