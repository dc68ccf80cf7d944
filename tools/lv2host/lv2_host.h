#pragma once
// The project's own small LV2 host: loads a plugin library with dlopen, finds the plugin
// by URI through lv2_descriptor, instantiates it with the features a test chooses (a URID
// map, the options feature with a maximum block length) and drives its callbacks. It
// reads no .ttl: the caller knows the ports. It speaks only LV2, so it drives any LV2 plugin.

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lv2host {

// What the host offers at instantiate.
struct Features {
    bool uridMap = true;
    int32_t maxBlockLength = 0;  // offered through the options feature when above 0 (needs the map)
    // When set, the log feature is offered (it needs the map) and every message the plugin
    // logs during instantiate is appended, as "<type URI> <text>".
    std::vector<std::string>* log = nullptr;
};

class Instance {
public:
    // Loads the library and instantiates the plugin. Null (with a reason in *error) when
    // the library, lv2_descriptor or the URI is missing, or instantiate returns null.
    static std::unique_ptr<Instance> load(const std::string& libraryPath, const std::string& uri, double rate,
                                          const Features& features = {}, std::string* error = nullptr);
    ~Instance();  // deactivate when active, cleanup, dlclose

    const LV2_Descriptor& descriptor() const { return *descriptor_; }
    void connect(uint32_t port, void* data);
    void activate();
    void deactivate();
    void run(uint32_t frames);
    bool active() const { return active_; }

private:
    Instance() = default;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri);
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    bool active_ = false;
    std::vector<std::string> uris_;  // URID n is uris_[n - 1]
    int32_t maxBlockLength_ = 0;
};

// The plugin library under test: $KAVREL_LV2_PLUGIN, set by CTest.
std::string pluginPath();

}  // namespace lv2host
