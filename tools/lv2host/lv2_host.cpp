/*
 * Loads a shared library, finds one LV2 plugin in it by URI and drives it through the callbacks of
 * its descriptor. Instance::load goes through dlopen, the descriptor search, the feature list and
 * instantiate, and returns an object when all of them succeed. The caller then connects the ports,
 * activates, runs and deactivates; the destructor undoes whatever load and activate reached. The
 * URI table in the instance serves both the map callback, which adds to it, and the log callbacks,
 * which turn a type's number back into its URI.
 */
#include "tools/lv2host/lv2_host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace lv2host {
namespace {
void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Asks the library for its descriptors by rising index until it returns null, which in LV2 ends
// the list. The descriptor belongs to the library and is valid until dlclose.
const LV2_Descriptor* findDescriptor(void* library, const std::string& uri) {
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    if (!entry) return nullptr;
    for (uint32_t i = 0;; ++i) {
        const LV2_Descriptor* descriptor = entry(i);
        if (!descriptor) return nullptr;
        if (descriptor->URI && uri == descriptor->URI) return descriptor;
    }
}
// The log: messages go to the test's list, named by their type.
struct LogSink {
    // Both pointers are borrowed. The sink points at the live URI table rather than a copy, so it
    // also knows the types a plugin maps during instantiate.
    std::vector<std::string>* messages;
    const std::vector<std::string>* uris;  // URID n is (*uris)[n - 1]
};

// Text beyond 1023 characters is cut in the list, while the return value is the full length, as
// with vprintf.
int logMessage(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
    const auto* sink = static_cast<const LogSink*>(handle);
    char text[1024];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    // URID 0 stands for no URI in LV2; it and numbers beyond the table are logged as "?".
    const std::string typeUri = type >= 1 && type <= sink->uris->size() ? (*sink->uris)[type - 1] : "?";
    sink->messages->push_back(typeUri + " " + text);
    return length;
}

int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = logMessage(handle, type, format, args);
    va_end(args);
    return length;
}
}  // namespace

// Returns the same number for the same URI, as LV2 requires. Numbers start at 1 and entries are
// appended, so a number once given keeps its meaning.
LV2_URID Instance::map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = static_cast<Instance*>(handle)->uris_;
    for (size_t i = 0; i < uris.size(); ++i) {
        if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

std::unique_ptr<Instance> Instance::load(const std::string& libraryPath, const std::string& uri, double rate,
                                         const Features& features, std::string* error) {
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later callback.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        setError(error, "cannot load " + libraryPath + ": " + (reason ? reason : "unknown error"));
        return nullptr;
    }
    std::unique_ptr<Instance> instance(new Instance());
    // The instance takes the library before anything else can fail, so the early returns below
    // close it through the destructor.
    instance->library_ = library;
    instance->descriptor_ = findDescriptor(library, uri);
    if (!instance->descriptor_) {
        setError(error, libraryPath + " has no plugin " + uri);
        return nullptr;
    }

    // The features live only during instantiate; the plugin keeps what it needs.
    LV2_URID_Map map{instance.get(), &Instance::map};
    // The option carries a pointer to this value, so it lives in the instance and not on the stack
    // of load.
    instance->maxBlockLength_ = features.maxBlockLength;
    // The entry of zeros ends the array. Building it maps two URIs even when the options are not
    // offered, so these hold URIDs 1 and 2 before the plugin maps its own.
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, Instance::map(instance.get(), LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
         Instance::map(instance.get(), LV2_ATOM__Int), &instance->maxBlockLength_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    LogSink sink{features.log, &instance->uris_};
    LV2_Log_Log log{&sink, logPrintf, logMessage};
    const LV2_Feature logFeature{LV2_LOG__log, &log};
    std::vector<const LV2_Feature*> offered;
    // The options and the log identify things by URID, so without the map neither is offered. LV2
    // expects the list to end in null.
    if (features.uridMap) offered.push_back(&mapFeature);
    if (features.uridMap && features.maxBlockLength > 0) offered.push_back(&optionsFeature);
    if (features.uridMap && features.log) offered.push_back(&logFeature);
    offered.push_back(nullptr);

    instance->handle_ = instance->descriptor_->instantiate(instance->descriptor_, rate, "", offered.data());
    if (!instance->handle_) {
        setError(error, libraryPath + ": instantiate returned no instance");
        return nullptr;
    }
    return instance;
}

Instance::~Instance() {
    // The order matters: deactivate comes before cleanup, and both run code inside the library, so
    // dlclose is last. After a failed load there is no handle and just the library is closed.
    if (handle_) {
        if (active_) deactivate();
        descriptor_->cleanup(handle_);
    }
    if (library_) dlclose(library_);
}

// The plugin keeps the pointer, so the buffer has to stay valid for each run that uses it.
void Instance::connect(uint32_t port, void* data) { descriptor_->connect_port(handle_, port, data); }

void Instance::activate() {
    // LV2 allows activate and deactivate to be null. The state is tracked all the same.
    if (descriptor_->activate) descriptor_->activate(handle_);
    active_ = true;
}

void Instance::deactivate() {
    if (descriptor_->deactivate) descriptor_->deactivate(handle_);
    active_ = false;
}

// The caller keeps the frame count within the maximum block length it offered.
void Instance::run(uint32_t frames) { descriptor_->run(handle_, frames); }

std::string pluginPath() {
    // An unset variable becomes an empty string, since a std::string cannot be built from null.
    const char* path = std::getenv("KAVREL_LV2_PLUGIN");
    return path ? path : "";
}

}  // namespace lv2host
