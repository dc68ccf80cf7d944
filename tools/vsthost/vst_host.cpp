/*
 * Loads VST 2.4 plugin libraries and carries calls both ways between host and plugin.
 * Instance::load opens the library, runs its entry point and enters the effect record in a
 * registry. From then on the methods go out through the record's function pointers, and the
 * plugin's calls come back through the static callback, which looks up their Instance. The
 * registry is shared between threads under a mutex, while loadingInstance is per thread and covers
 * calls made before registration.
 */
#include "tools/vsthost/vst_host.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace vsthost {
namespace {

using PluginMain = AEffect* (*)(audioMasterCallback);

// Which Instance an effect record belongs to. The plugin's first call (the version query
// inside VSTPluginMain) comes before the record exists, with a null effect: it goes to
// the instance being loaded on this thread.
// A map rather than a list: every block's time request goes through it, and a benchmark
// session holds hundreds of instances.
std::mutex registryMutex;
// The pointers do not own their instances: load adds an entry and the destructor removes it.
std::unordered_map<AEffect*, Instance*> registry;
thread_local Instance* loadingInstance = nullptr;

Instance* findInstance(AEffect* effect) {
    if (!effect) return loadingInstance;
    std::lock_guard<std::mutex> lock(registryMutex);
    const auto found = registry.find(effect);
    // A plugin may already pass its new record while its entry point runs, before load has
    // registered it; such calls fall back to the instance being loaded, or to null when there is
    // none.
    return found != registry.end() ? found->second : loadingInstance;
}

void registerInstance(AEffect* effect, Instance* instance) {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry[effect] = instance;
}

void unregisterInstance(AEffect* effect) {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.erase(effect);
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::unique_ptr<Instance> Instance::load(const std::string& libraryPath, std::string* error,
                                         intptr_t versionAnswer) {
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load and not a later
    // call. RTLD_LOCAL keeps the plugin's symbols from serving libraries loaded after it.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror clears its message once read, so it is called a single time and the result kept.
        const char* reason = dlerror();
        setError(error, "cannot load " + libraryPath + ": " + (reason ? reason : "unknown error"));
        return nullptr;
    }
    // Older Linux plugins export their entry point as "main" only.
    auto main = reinterpret_cast<PluginMain>(dlsym(library, "VSTPluginMain"));
    if (!main) main = reinterpret_cast<PluginMain>(dlsym(library, "main"));
    if (!main) {
        setError(error, libraryPath + " has no VSTPluginMain");
        // No Instance owns the handle yet, so it is closed by hand; after library_ is set below,
        // the destructor does it.
        dlclose(library);
        return nullptr;
    }

    std::unique_ptr<Instance> instance(new Instance());
    instance->library_ = library;
    instance->versionAnswer_ = versionAnswer;
    // This and versionAnswer_ must be set before the entry point runs, because the plugin may ask
    // for the version from inside it.
    loadingInstance = instance.get();
    AEffect* effect = main(&Instance::callback);
    loadingInstance = nullptr;
    if (!effect) {
        setError(error, libraryPath + ": VSTPluginMain returned no effect");
        return nullptr;  // the destructor closes the library
    }
    // effect_ is still null here, so the destructor makes no effClose call through a record that
    // is not a VST effect.
    if (effect->magic != kEffectMagic) {
        setError(error, libraryPath + ": the effect record has no VST magic");
        instance->effect_ = nullptr;
        return nullptr;
    }
    instance->effect_ = effect;
    registerInstance(effect, instance.get());
    return instance;
}

Instance::~Instance() {
    if (effect_) {
        // The order matters: the record stays registered during effClose so that calls the plugin
        // makes while closing still find this instance. Afterwards effect_ serves only as a map
        // key, and the library goes last because the dispatcher's code lives in it.
        effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
        unregisterInstance(effect_);
    }
    if (library_) dlclose(library_);
}

intptr_t Instance::callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                            float opt) {
    (void)ptr;
    Instance* self = findInstance(effect);
    // With no instance to ask, the version query still gets 2400, and the call is not recorded.
    if (!self) return opcode == audioMasterVersion ? 2400 : 0;
    // Recorded before the switch, so opcodes that are merely answered with 0 show up in calls too.
    // The list grows until clearCalls.
    self->calls.push_back(HostCall{opcode, index, value, opt});
    switch (opcode) {
    case audioMasterVersion:
        return self->versionAnswer_;
    case audioMasterGetTime:
        // The plugin receives the caller's own pointer, so the VstTimeInfo must stay alive while
        // the plugin may read it.
        return reinterpret_cast<intptr_t>(self->timeInfo);
    default:
        return 0;
    }
}

intptr_t Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::setParameter(int32_t index, float value) { effect_->setParameter(effect_, index, value); }

float Instance::getParameter(int32_t index) { return effect_->getParameter(effect_, index); }

void Instance::processReplacing(float** inputs, float** outputs, int32_t frames) {
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

int32_t Instance::numParams() const { return effect_->numParams; }

namespace {
// Room for any text a plugin may write: the limits are small, but hosts pass big buffers.
constexpr size_t kTextBuffer = 256;
}

std::string Instance::paramName(int32_t index) {
    // Zeroed so that a plugin that writes nothing yields an empty string; the same holds for the
    // label and the display.
    char text[kTextBuffer] = {};
    dispatch(effGetParamName, index, 0, text);
    return text;
}

std::string Instance::paramLabel(int32_t index) {
    char text[kTextBuffer] = {};
    dispatch(effGetParamLabel, index, 0, text);
    return text;
}

std::string Instance::paramDisplay(int32_t index) {
    char text[kTextBuffer] = {};
    dispatch(effGetParamDisplay, index, 0, text);
    return text;
}

bool Instance::setParameterText(int32_t index, const std::string& text) {
    // Only an answer of exactly 1 counts as accepted. The cast is needed because ptr is not const;
    // the plugin must only read the text.
    return dispatch(effString2Parameter, index, 0, const_cast<char*>(text.c_str())) == 1;
}

int32_t Instance::findParameter(const std::string& name) {
    // The match is exact, including case and blanks, and the lowest index wins when names repeat.
    for (int32_t i = 0; i < numParams(); ++i) {
        if (paramName(i) == name) return i;
    }
    return -1;
}

std::vector<uint8_t> Instance::getChunk() {
    void* data = nullptr;
    // The plugin stores the address of its own memory in data. The bytes are copied out, so the
    // result does not depend on how long the plugin keeps them; a refusal and an empty chunk both
    // give an empty vector.
    const intptr_t size = dispatch(effGetChunk, 0, 0, &data);
    if (size <= 0 || !data) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool Instance::setChunk(const std::vector<uint8_t>& chunk) {
    return dispatch(effSetChunk, 0, static_cast<intptr_t>(chunk.size()), const_cast<uint8_t*>(chunk.data())) == 1;
}

void Instance::processStereo(float* left, float* right, int32_t frames, int32_t blockFrames) {
    // A block size below 1 means one block for the whole run, which also keeps the loop advancing.
    if (blockFrames < 1) blockFrames = frames;
    for (int32_t start = 0; start < frames; start += blockFrames) {
        const int32_t count = std::min(blockFrames, frames - start);
        // Inputs and outputs are the same pointers, so the result overwrites the source. Just two
        // channels are passed, so the plugin must not use more. 600 frames in blocks of 256 run as
        // 256, 256 and 88.
        float* channels[2] = {left + start, right + start};
        processReplacing(channels, channels, count);
    }
}

std::string pluginPath() {
    const char* path = std::getenv("KAVREL_PLUGIN");
    // getenv gives null for an unset variable, which a std::string cannot be built from.
    return path ? path : "";
}

std::string defaultPluginPath(const char* built) {
    struct stat s {};
    // A null or empty path skips the check. The fallback below is returned without testing that it
    // exists, and an unset or empty HOME makes it relative to the current directory.
    if (built && *built && stat(built, &s) == 0) return built;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.vst/Kavrel.so";
}

}  // namespace vsthost
