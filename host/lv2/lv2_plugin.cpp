// The LV2 face: lv2_descriptor, the library's one exported symbol, and the callbacks of
// its descriptor. Control ports feed the parameter model (the same cells the VST 2.4
// face sets), audio runs through Plugin::processBlock, and the meter cells are copied
// to their output ports after each block.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "host/lv2/ports.h"
#include "host/plugin.h"

namespace {

// Bits of a NaN that stand for "no value applied yet": the first run hands every
// finite control value to its cell.
constexpr uint32_t kNothingApplied = 0x7fc0a11du;

struct Instance {
    std::unique_ptr<Plugin> plugin;
    std::vector<float*> ports;      // [any] connect_port; read by run
    std::vector<float*> inputs;     // [audio] the audio input ports, as processBlock takes them
    std::vector<float*> outputs;    // [audio] the audio output ports
    std::vector<uint32_t> applied;  // [audio] bits of the control value last handed to each cell
    bool activated = false;         // [main] set by activate, [audio] taken by the first run after it
};

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

const void* featureData(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

// The host's maxBlockLength option, when it offers options and a URID map; else 0.
int32_t offeredMaxBlockLength(const LV2_Feature* const* features) {
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
    if (!map || !map->map || !options) return 0;
    const LV2_URID maxBlockLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->key != maxBlockLength || o->type != intType || o->size != sizeof(int32_t) || !o->value) continue;
        int32_t frames;
        std::memcpy(&frames, o->value, sizeof frames);
        return frames > 0 ? frames : 0;
    }
    return 0;
}

// [main] The processor's word on a rate it works at only in part, once per instance,
// through the host's log when it offers one (with the URID map the log's types need).
void warnAboutRate(double rate, const LV2_Feature* const* features) {
    const char* warning = sampleRateWarning(rate);
    const auto* log = static_cast<const LV2_Log_Log*>(featureData(features, LV2_LOG__log));
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(featureData(features, LV2_URID__map)));
    if (!warning || !log || !log->printf || !map || !map->map) return;
    LV2_Log_Logger logger;
    lv2_log_logger_init(&logger, map, const_cast<LV2_Log_Log*>(log));
    lv2_log_warning(&logger, "%s (%g Hz)\n", warning, rate);
}

// [main]
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) noexcept {
    try {
        auto instance = std::make_unique<Instance>();
        instance->plugin.reset(createPlugin());
        if (!instance->plugin) return nullptr;
        Plugin& plugin = *instance->plugin;
        plugin.sampleRate = rate;
        if (const int32_t frames = offeredMaxBlockLength(features); frames > 0) plugin.blockSize = frames;
        plugin.prepared = false;
        instance->ports.assign(lv2face::portCount(plugin), nullptr);
        instance->inputs.assign(static_cast<size_t>(plugin.numInputs), nullptr);
        instance->outputs.assign(static_cast<size_t>(plugin.numOutputs), nullptr);
        instance->applied.assign(static_cast<size_t>(plugin.parameterCount()), kNothingApplied);
        warnAboutRate(rate, features);
        return instance.release();
    } catch (...) {
        return nullptr;
    }
}

// [any] (never while run runs)
void connectPort(LV2_Handle handle, uint32_t port, void* data) noexcept {
    auto* instance = static_cast<Instance*>(handle);
    if (!instance || port >= instance->ports.size()) return;
    instance->ports[port] = static_cast<float*>(data);
}

// [main] Switching on: prepare when needed, then reset. The control values a host set
// before switching on arrive with the first run, so that run resets once more after
// handing them to the cells: the strip starts at them instead of gliding from the
// values it had.
void activate(LV2_Handle handle) noexcept {
    auto* instance = static_cast<Instance*>(handle);
    if (!instance) return;
    instance->plugin->resume();
    instance->activated = true;
}

// [main] Switching off keeps the state, as effMainsChanged(0) does.
void deactivate(LV2_Handle) noexcept {}

// The plain value a port's value stands for: a toggled port is on for any value above
// zero; integer and choice ports carry whole numbers, so a host's 2.7 means 3. A
// non-finite value stays so, for setPlain to drop.
float portPlain(const ParameterDescriptor& d, float value) {
    if (!std::isfinite(value)) return value;
    if (d.kind == ParameterKind::Switch) return value > 0.0f ? 1.0f : 0.0f;
    return lv2face::carriesWholeNumbers(d) ? std::round(value) : value;
}

// [audio] A control value that changed goes to its cell through setPlain, which drops a
// non-finite value and clamps one out of range.
void applyControls(Instance& instance) {
    Plugin& plugin = *instance.plugin;
    for (int32_t i = 0; i < plugin.parameterCount(); ++i) {
        const ParameterDescriptor& d = plugin.descriptor(i);
        const float* port = instance.ports[lv2face::parameterPort(plugin, i)];
        if (d.meter || !port) continue;
        const float value = *port;
        uint32_t& applied = instance.applied[static_cast<size_t>(i)];
        if (bitsOf(value) == applied) continue;
        applied = bitsOf(value);
        plugin.setPlain(i, portPlain(d, value));
    }
}

// [audio]
void publishMeters(Instance& instance) {
    const Plugin& plugin = *instance.plugin;
    for (int32_t i = 0; i < plugin.parameterCount(); ++i) {
        float* port = instance.ports[lv2face::parameterPort(plugin, i)];
        if (plugin.descriptor(i).meter && port) *port = plugin.plainValue(i);
    }
}

// [audio]
void run(LV2_Handle handle, uint32_t frames) noexcept {
    auto* instance = static_cast<Instance*>(handle);
    if (!instance) return;
    Plugin& plugin = *instance->plugin;
    applyControls(*instance);
    if (instance->activated) {
        plugin.resetRequested.store(true, std::memory_order_release);
        instance->activated = false;
    }
    const size_t numInputs = instance->inputs.size();
    for (size_t c = 0; c < numInputs; ++c) instance->inputs[c] = instance->ports[c];
    for (size_t c = 0; c < instance->outputs.size(); ++c) instance->outputs[c] = instance->ports[numInputs + c];
    if (frames > 0 && frames <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        plugin.processBlock(instance->inputs.data(), instance->outputs.data(), static_cast<int32_t>(frames));
    publishMeters(*instance);
}

// [main]
void cleanup(LV2_Handle handle) noexcept { delete static_cast<Instance*>(handle); }

// [main] No extension interfaces: the host stores the control ports.
const void* extensionData(const char*) noexcept { return nullptr; }

}  // namespace

// [main]
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    static const LV2_Descriptor descriptor = {
        pluginUri(), instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
    return index == 0 ? &descriptor : nullptr;
}
