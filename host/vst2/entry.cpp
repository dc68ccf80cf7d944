// VSTPluginMain, the one exported symbol, and the effect record's value callbacks.

#include <cstdlib>

#include "host/vst2/callbacks.h"
#include "host/vst2/link.h"
#include "host/plugin.h"

namespace {
// Copies the processor's identity and layout into the record once. Later changes to those plugin
// fields do not reach the record, so they must be final when the constructor returns.
void fillEffect(AEffect& effect, Plugin& plugin) {
    effect.magic = kEffectMagic;
    effect.dispatcher = dispatcherCallback;
    effect.process = nullptr;
    effect.setParameter = setParameterCallback;
    effect.getParameter = getParameterCallback;
    effect.numPrograms = plugin.programs.empty() ? 1 : static_cast<int32_t>(plugin.programs.size());
    effect.numParams = plugin.parameterCount();
    effect.numInputs = plugin.numInputs;
    effect.numOutputs = plugin.numOutputs;
    effect.flags = effFlagsCanReplacing | effFlagsProgramChunks | (plugin.isSynth ? effFlagsIsSynth : 0);
    effect.initialDelay = plugin.initialDelay;
    effect.ioRatio = 1.0f;
    // This pointer is how the callbacks find the processor again, through pluginOf; closeEffect
    // deletes it.
    effect.object = &plugin;
    effect.user = nullptr;
    effect.uniqueID = plugin.uniqueId;
    effect.version = plugin.version;
    effect.processReplacing = processReplacingCallback;
    effect.processDoubleReplacing = nullptr;
}

}  // namespace

Plugin* pluginOf(AEffect* effect) noexcept { return effect ? static_cast<Plugin*>(effect->object) : nullptr; }

// [main] Once per instance. Null when the host refuses (version 0) or construction fails.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) noexcept {
    // The version is asked with a null effect because no record exists yet. A null host skips the
    // question and construction goes on.
    if (host && host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    Plugin* plugin = createPlugin();
    if (!plugin) return nullptr;
    // calloc: every byte zero, padding and reserved fields included.
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    if (!effect) {
        delete plugin;
        return nullptr;
    }
    // Must precede makeVstLink: if that throws, closeEffect finds the processor through
    // effect->object, which is set here.
    fillEffect(*effect, *plugin);
    try {
        plugin->hostLink = makeVstLink(effect, host);
    } catch (...) {
        closeEffect(effect);
        return nullptr;
    }
    return effect;
}

void closeEffect(AEffect* effect) noexcept {
    // The processor goes first, since it is reached through the record and owns a link made with
    // the record's address. Deleting null does nothing.
    delete pluginOf(effect);
    // Pairs with the calloc in VSTPluginMain; delete would not match it.
    std::free(effect);
}

void setParameterCallback(AEffect* effect, int32_t index, float value) noexcept {
    if (Plugin* plugin = pluginOf(effect)) plugin->setNormalized(index, value);
}

float getParameterCallback(AEffect* effect, int32_t index) noexcept {
    Plugin* plugin = pluginOf(effect);
    // normalized() does not check its index, so the check happens here and a bad index reads as 0.
    if (!plugin || !plugin->hasParameter(index)) return 0.0f;
    return plugin->normalized(index);
}

void processReplacingCallback(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) noexcept {
    if (Plugin* plugin = pluginOf(effect)) plugin->processBlock(inputs, outputs, sampleFrames);
}
