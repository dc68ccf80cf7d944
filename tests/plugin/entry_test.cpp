// The entry point and the effect record, as a host sees them after VSTPluginMain.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

#include "tools/vsthost/vst_host.h"

namespace {

// Loads the built plugin and checks the AEffect record it returns, the calls it makes to the host
// while loading, and how it behaves when the host refuses or stays silent. The tests go through
// vsthost::Instance, except the one without a callback, which opens the library and calls
// VSTPluginMain itself.
TEST(EffectRecord, FieldsAsTheHostReadsThem) {
    std::string error;
    auto plugin = vsthost::Instance::load(vsthost::pluginPath(), &error);
    ASSERT_TRUE(plugin) << error;
    const AEffect& effect = *plugin->effect();
    EXPECT_EQ(effect.magic, 0x56737450);
    EXPECT_EQ(effect.numInputs, 2);
    EXPECT_EQ(effect.numOutputs, 2);
    // 0x10 announces processReplacing and 0x20 program chunks. The editor bit, 0x01, is clear,
    // which fits the 0 answered to the editor opcodes.
    EXPECT_EQ(effect.flags, 0x30);
    EXPECT_EQ(effect.ioRatio, 1.0f);
    EXPECT_EQ(effect.version, 1002);
    EXPECT_EQ(effect.initialDelay, 0);
    EXPECT_EQ(effect.numPrograms, 1);
    EXPECT_EQ(effect.numParams, 25);
    // The first character lands in the top byte. Hosts find a plugin again by this number, so
    // changing it would orphan saved sessions.
    EXPECT_EQ(effect.uniqueID, ('K' << 24) | ('v' << 16) | ('7' << 8) | 'q');
    EXPECT_EQ(effect.process, nullptr);
    EXPECT_EQ(effect.processDoubleReplacing, nullptr);
    EXPECT_EQ(effect.user, nullptr);
    EXPECT_NE(effect.object, nullptr);
    EXPECT_NE(effect.processReplacing, nullptr);
    for (char c : effect.future) EXPECT_EQ(c, 0);
    EXPECT_EQ(effect.resvd1, 0);
    EXPECT_EQ(effect.resvd2, 0);
    EXPECT_EQ(effect.realQualities, 0);
    EXPECT_EQ(effect.offQualities, 0);
}

TEST(EffectRecord, VersionQueryComesFirstWithANullEffect) {
    auto plugin = vsthost::Instance::load(vsthost::pluginPath());
    ASSERT_TRUE(plugin);
    // front() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(plugin->calls.empty());
    EXPECT_EQ(plugin->calls.front().opcode, audioMasterVersion);
    EXPECT_EQ(plugin->calls.front().index, 0);
    EXPECT_EQ(plugin->calls.front().value, 0);
}

TEST(EffectRecord, HostAnsweringVersionZeroGetsNoEffect) {
    std::string error;
    EXPECT_FALSE(vsthost::Instance::load(vsthost::pluginPath(), &error, 0));
    EXPECT_FALSE(error.empty());
}

// A host that passes no callback still gets a working plugin: no version query, no
// time query, no notifications.
TEST(EffectRecord, WorksWithoutHostCallback) {
    // RTLD_NOW resolves every function at once, so a missing symbol fails here with a dlerror text
    // and not later in the middle of a call.
    void* library = dlopen(vsthost::pluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto main = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(main, nullptr);
    AEffect* effect = main(nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numParams, 25);
    // Switched on without any rate or block size set, so the plugin's own initial values have to
    // be enough.
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    float left[300], right[300];
    for (int i = 0; i < 300; ++i) left[i] = right[i] = std::sin(0.05f * static_cast<float>(i));
    float* channels[2] = {left, right};
    // Input and output are the same buffers, so the plugin must cope with processing in place.
    effect->processReplacing(effect, channels, channels, 300);
    for (float sample : left) EXPECT_TRUE(std::isfinite(sample));
    effect->setParameter(effect, 0, 0.25f);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.25f);
    // Must come before dlclose, which may unmap the code this call runs; the effect is not used
    // afterwards.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    dlclose(library);
}

TEST(EffectRecord, InstancesAreIndependent) {
    auto first = vsthost::Instance::load(vsthost::pluginPath());
    auto second = vsthost::Instance::load(vsthost::pluginPath());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->effect(), second->effect());
    first->setParameter(0, 0.1f);
    // State shared between instances would show up here as 0.1.
    EXPECT_EQ(second->getParameter(0), 0.5f);
}

}  // namespace
