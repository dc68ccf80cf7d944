// The entry point and the effect record, as a host sees them after VSTPluginMain.

#include <gtest/gtest.h>

#include "tools/host/vst_host.h"

namespace {

TEST(EffectRecord, FieldsAsTheHostReadsThem) {
    std::string error;
    auto plugin = vsthost::Instance::load(vsthost::pluginPath(), &error);
    ASSERT_TRUE(plugin) << error;
    const AEffect& effect = *plugin->effect();
    EXPECT_EQ(effect.magic, 0x56737450);
    EXPECT_EQ(effect.numInputs, 2);
    EXPECT_EQ(effect.numOutputs, 2);
    EXPECT_EQ(effect.flags, 0x30);
    EXPECT_EQ(effect.ioRatio, 1.0f);
    EXPECT_EQ(effect.version, 1002);
    EXPECT_EQ(effect.initialDelay, 0);
    EXPECT_EQ(effect.numPrograms, 1);
    EXPECT_EQ(effect.numParams, 25);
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

}  // namespace
