// A random LV2 host: the input is read as an instantiate at any rate with any features
// (none, a URID map, options with any block length or the wrong type), then a sequence
// of port connections (any index, buffers or null, in place or swapped), control values
// of any float (NaN, infinities, out of range), runs of 0 to 8192 frames with any samples,
// and switching on and off. Whatever the order, nothing crashes, nothing is written
// outside a buffer or into an input control, every meter port reads a finite value in
// its range, and moderate input gives finite output.

#include <fuzzer/FuzzedDataProvider.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "strip/parameter_table.h"
#include "tests/fuzz/fuzz_input.h"

using fuzzhost::require;

namespace {

// Ports 0 and 1 carry audio in and ports 2 and 3 audio out, so runBlock looks for output from port
// 2 on. Control port p belongs to row p - kAudioPorts of the parameter table: port 4 is row 0.
constexpr uint32_t kAudioPorts = 4;
constexpr uint32_t kPorts = kAudioPorts + strip::kParameterTable.size();
constexpr int32_t kMaxFrames = 8192;
constexpr int32_t kGuardFrames = 16;
// A whole number this small is exact in a float, so the guard checks can compare with == and need
// no tolerance.
constexpr float kGuardValue = -12345.0f;
// Up to this magnitude the input must give finite output. Louder or non-finite input still has its
// guards, controls and meters checked.
constexpr float kModerateLevel = 1000.0f;

constexpr float kSpecialFloats[] = {
    0.0f, -0.0f, 0.5f, 1.0f, -1.0f, 2.0f, 5.0f, 10.0f, 23.0f, -100.0f, 1e30f, -1e30f,
    std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
// Zero, negative and absurdly large rates are here on purpose: the constructor requires an
// instance at each of them.
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 22050.0, 1000.0, 1.0, 0.0, -48000.0, 1e300};

float anyFloat(FuzzedDataProvider& in) { return fuzzhost::anyFloat(in, kSpecialFloats); }

// The host's URID map: URID n is uris[n - 1].
struct UridMap {
    std::vector<std::string> uris;
    // The feature carries the address of its own map, so a UridMap must stay where it was built; a
    // copy's feature would still point at the first one.
    LV2_URID_Map feature{this, &UridMap::map};
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        // The size after the insertion is the new number, so the first URI gets 1 and the second
        // 2. Zero is not handed out, as LV2 keeps it for "no URID".
        return static_cast<LV2_URID>(uris.size());
    }
};

// An audio buffer with guard frames on both sides.
struct GuardedChannel {
    // This makes 16 + 8192 + 16 = 8224 floats; sample 0 of a block is storage[16].
    std::vector<float> storage = std::vector<float>(kMaxFrames + 2 * kGuardFrames, kGuardValue);
    float* frames() { return storage.data() + kGuardFrames; }
    void requireGuardsIntact() const {
        // Both ends are walked inwards: i = 0 checks storage[0] and storage[8223], i = 15 checks
        // storage[15] and storage[8208].
        for (int32_t i = 0; i < kGuardFrames; ++i) {
            require(storage[static_cast<size_t>(i)] == kGuardValue, "write before the block", i);
            require(storage[storage.size() - 1 - static_cast<size_t>(i)] == kGuardValue, "write after the block", i);
        }
    }
};

class RandomHost {
public:
    // Features must be built before instantiate, which receives them. Every control port is then
    // offered a cell or null, while audio ports stay unconnected until a step connects them, so a
    // run can come before any buffer is known. The order of the draws from the input gives its
    // bytes their meaning: changing it makes saved inputs play different sessions.
    explicit RandomHost(FuzzedDataProvider& in) : in_(in), descriptor_(lv2_descriptor(0)) {
        require(descriptor_ != nullptr && lv2_descriptor(1) == nullptr, "lv2_descriptor lists one plugin");
        const double rate = in_.ConsumeBool() ? in_.PickValueInArray(kRates) : static_cast<double>(anyFloat(in_));
        features_ = offeredFeatures();
        handle_ = descriptor_->instantiate(descriptor_, rate, "", features_.data());
        require(handle_ != nullptr, "instantiate gave no instance");
        for (uint32_t p = kAudioPorts; p < kPorts; ++p) connectControl(p);
    }
    // The body runs before the members are destroyed, so the buffers, cells and feature data the
    // plugin was given still exist during cleanup.
    ~RandomHost() { descriptor_->cleanup(handle_); }

    void run() {
        for (int step = 0; step < 120 && in_.remaining_bytes() > 0; ++step) {
            switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
            case 0: connectAudio(); break;
            case 1: connectControl(in_.ConsumeIntegralInRange<uint32_t>(kAudioPorts, kPorts - 1)); break;
            case 2: setControl(); break;
            case 3: runBlock(); break;
            // Nothing records whether the instance is on, so activate may come twice in a row and
            // a run may come before any activate or after a deactivate.
            case 4: descriptor_->activate(handle_); break;
            case 5: descriptor_->deactivate(handle_); break;
            // The range starts at the first index past the last port. All such connections share
            // stray_, which runBlock checks after each run.
            case 6: descriptor_->connect_port(handle_, in_.ConsumeIntegralInRange<uint32_t>(kPorts, 0xffffffffu), &stray_); break;
            case 7: require(descriptor_->extension_data(LV2_OPTIONS__interface) == nullptr, "no extension offered"); break;
            }
        }
        // Every session ends with a run, so the last connections and control values are exercised
        // too. When the input is used up, the draws give their lowest values and this is a run of
        // 0 frames.
        runBlock();
    }

private:
    // None, a map alone, options alone, or both; the block length of any value or type.
    std::vector<const LV2_Feature*> offeredFeatures() {
        const int choice = in_.ConsumeIntegralInRange<int>(0, 3);
        // The announced length does not bound runBlock, which may still ask for up to 8192 frames.
        maxBlockLength_ = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(-1, kMaxFrames) : in_.ConsumeIntegral<int32_t>();
        const bool rightType = in_.ConsumeIntegralInRange<int>(0, 3) != 0;
        // The map is called directly, so the option has valid URIDs even when the map feature
        // itself is not offered. The wrong type announces 8 bytes while the value behind the
        // pointer is still a 4-byte integer, so a plugin has to check size and type before reading
        // it.
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, UridMap::map(&map_, LV2_BUF_SIZE__maxBlockLength),
                       rightType ? static_cast<uint32_t>(sizeof(int32_t)) : 8u,
                       UridMap::map(&map_, rightType ? LV2_ATOM__Int : LV2_ATOM__Long), &maxBlockLength_};
        // An option with key 0 and a null value ends the array, just as the null pointer pushed
        // below ends the feature list.
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        std::vector<const LV2_Feature*> features;
        if (choice & 1) features.push_back(&mapFeature_);
        if (choice & 2) features.push_back(&optionsFeature_);
        features.push_back(nullptr);
        return features;
    }

    // An audio port to its own buffer, to another port's buffer (in place, swapped) or to nothing.
    void connectAudio() {
        const uint32_t port = in_.ConsumeIntegralInRange<uint32_t>(0, kAudioPorts - 1);
        // Targets 4 and 5 both mean null, so a third of the draws disconnect the port.
        const int target = in_.ConsumeIntegralInRange<int>(0, 5);
        float* buffer = target < 4 ? audio_[static_cast<size_t>(target)].frames() : nullptr;
        descriptor_->connect_port(handle_, port, buffer);
        // Must follow each connect_port call on an audio port, because runBlock reads the outputs
        // through this pointer.
        connected_[port] = buffer;
    }

    void connectControl(uint32_t port) {
        // One draw in eight gives null. An unconnected meter keeps its last value, zero at the
        // start, and is still range-checked, so each meter's range has to contain 0.
        float* cell = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &controls_[port - kAudioPorts];
        descriptor_->connect_port(handle_, port, cell);
    }

    void setControl() {
        const size_t index = in_.ConsumeIntegralInRange<size_t>(0, strip::kParameterTable.size() - 1);
        // Meter cells are the plugin's to write. A value put there by the host could fail the
        // range check in runBlock without any write by the plugin.
        if (strip::kParameterTable[index].meter) return;
        controls_[index] = in_.ConsumeBool() ? anyFloat(in_) : static_cast<float>(in_.ConsumeIntegralInRange<int>(-300, 300)) * 0.1f;
    }

    // Fills the four buffers; returns whether every sample is moderate.
    bool fillAudio(int32_t frames) {
        bool moderate = true;
        for (GuardedChannel& channel : audio_) {
            // The whole storage is reset, which also wipes the previous block's output and leaves
            // guard values after the last frame.
            std::fill(channel.storage.begin(), channel.storage.end(), kGuardValue);
            const bool specials = in_.ConsumeIntegralInRange<int>(0, 5) == 0;
            const float level = static_cast<float>(in_.ConsumeIntegralInRange<int>(0, 40)) * 0.1f;
            for (int32_t i = 0; i < frames; ++i) {
                // The sine peaks at 4.0 at most, far below kModerateLevel, so only a channel of
                // special values can make a block immoderate.
                const float x = specials ? anyFloat(in_) : level * std::sin(0.05f * static_cast<float>(i));
                channel.frames()[i] = x;
                moderate = moderate && std::isfinite(x) && std::fabs(x) <= kModerateLevel;
            }
        }
        return moderate;
    }

    void runBlock() {
        const int32_t frames = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(0, 300)
                                                 : in_.ConsumeIntegralInRange<int32_t>(0, kMaxFrames);
        const bool moderate = fillAudio(frames);
        // The copy is taken right before run, so any difference found afterwards was made by the
        // plugin.
        const std::array<float, strip::kParameterTable.size()> before = controls_;
        descriptor_->run(handle_, static_cast<uint32_t>(frames));
        for (const GuardedChannel& channel : audio_) channel.requireGuardsIntact();
        require(stray_ == kGuardValue, "write through a port that does not exist");
        for (size_t i = 0; i < controls_.size(); ++i) {
            const strip::ParameterRow& row = strip::kParameterTable[i];
            if (!row.meter) {
                // Bits are compared, not values: an untouched NaN would differ from itself under
                // ==, and 0.0 overwritten by -0.0 would pass.
                require(std::memcmp(&before[i], &controls_[i], sizeof(float)) == 0, "write into an input control", static_cast<long>(i));
                continue;
            }
            require(std::isfinite(controls_[i]) && controls_[i] >= row.minValue && controls_[i] <= row.maxValue,
                    "meter outside its range", static_cast<long>(i));
        }
        // The flag speaks of this block only. Earlier blocks may have carried NaN or infinities,
        // so the check below also demands that they left nothing non-finite in the plugin's state.
        if (!moderate) return;
        for (uint32_t port = 2; port < kAudioPorts; ++port) {
            const float* out = connected_[port];
            for (int32_t i = 0; out && i < frames; ++i)
                require(std::isfinite(out[i]), "non-finite output for a moderate input", i);
        }
    }

    FuzzedDataProvider& in_;
    const LV2_Descriptor* descriptor_;
    LV2_Handle handle_ = nullptr;
    UridMap map_;
    int32_t maxBlockLength_ = 0;
    std::array<LV2_Options_Option, 2> options_{};
    // Both feature structs hold addresses inside this object, so a RandomHost must not be copied
    // or moved once built.
    LV2_Feature mapFeature_{LV2_URID__map, &map_.feature};
    LV2_Feature optionsFeature_{LV2_OPTIONS__options, options_.data()};
    std::vector<const LV2_Feature*> features_;
    std::array<GuardedChannel, 4> audio_;
    std::array<float*, kAudioPorts> connected_{};
    std::array<float, strip::kParameterTable.size()> controls_{};
    float stray_ = kGuardValue;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzhost::playSession<RandomHost>(data, size);
}
