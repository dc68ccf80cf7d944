#pragma once
// The plugin under test, loaded as a host loads it.

#include <memory>
#include <stdexcept>
#include <string>

#include "tools/vsthost/vst_host.h"

// A fresh instance of the plugin under test. When it does not load, the running test
// ends here with the loader's reason (GoogleTest reports the exception) instead of going
// on with no instance and crashing.
inline std::unique_ptr<vsthost::Instance> loadPluginOrStop() {
    std::string error;
    auto plugin = vsthost::Instance::load(vsthost::pluginPath(), &error);
    if (!plugin) throw std::runtime_error("the plugin did not load: " + error);
    return plugin;
}
