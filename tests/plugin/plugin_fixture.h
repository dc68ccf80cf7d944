#pragma once
// A freshly loaded plugin for each test, through the project's host.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/vsthost/vst_host.h"

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin = vsthost::Instance::load(vsthost::pluginPath(), &error);
        ASSERT_TRUE(plugin) << error;
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return plugin->dispatch(opcode, index, value, ptr, opt);
    }

    std::unique_ptr<vsthost::Instance> plugin;
};
