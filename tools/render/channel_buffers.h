#pragma once
// One buffer per channel, with the array of channel pointers processReplacing takes.

#include <cstddef>
#include <vector>

namespace render {

struct ChannelBuffers {
    ChannelBuffers(int channels, int frames)
        : samples(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames))) {
        for (std::vector<float>& channel : samples) pointers.push_back(channel.data());
    }
    ChannelBuffers(const ChannelBuffers&) = delete;
    ChannelBuffers& operator=(const ChannelBuffers&) = delete;

    float** data() { return pointers.data(); }
    std::vector<float>& operator[](int channel) { return samples[static_cast<size_t>(channel)]; }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
};

}  // namespace render
