#pragma once
// A freshly loaded plugin for each test, through the project's host.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/plugin/load_plugin.h"

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { plugin = loadPluginOrStop(); }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return plugin->dispatch(opcode, index, value, ptr, opt);
    }

    std::unique_ptr<vsthost::Instance> plugin;
};
