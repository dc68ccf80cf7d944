#pragma once
// The built-in demo: about ten seconds of drums and a tone sweep made in code, and a
// channel-strip setting that suits it, so a fresh checkout has something to listen to.

#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/session.h"

namespace render {

class MemorySource final : public AudioSource {
public:
    MemorySource(std::vector<float> interleaved, const AudioFormat& format);
    const AudioFormat& format() const override { return format_; }
    int64_t frames() const override { return frames_; }
    int64_t read(float* interleaved, int64_t count) override;

private:
    std::vector<float> samples_;
    AudioFormat format_;
    int64_t frames_;
    int64_t position_ = 0;
};

// Stereo test signal at the given rate: a drum pattern at 112 bpm (kick, snare, hi-hat)
// over a slow logarithmic sine sweep from 40 Hz to 12 kHz. The same every time.
std::vector<float> demoSignal(int sampleRate);

// Gentle high-pass, a little low shelf and presence, 4:1 compression with auto release
// and automatic make-up gain.
std::vector<Assignment> demoSetting();

}  // namespace render
