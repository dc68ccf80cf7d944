// The factory presets as LV2 hosts load them: each preset found from the bundle's
// manifest by its URI and restored through lilv's state API onto the control ports
// gives the values of the preset table, for every port it stores and no other, and the
// same output bits as the preset's .fxp file through the VST 2.4 library.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/vst2/fxp_format.h"
#include "strip/presets.h"
#include "tests/lv2/lv2_session.h"
#include "tests/plugin/load_plugin.h"

namespace {
using namespace lv2test;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 333;

// A URID map of the host's own, as lilv's state API needs one.
struct UridMap {
    std::vector<std::string> uris;
    LV2_URID_Map feature{this, map};
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UridMap*>(handle);
        for (size_t i = 0; i < self->uris.size(); ++i)
            if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
};

struct Restored {
    UridMap* map;
    std::map<std::string, float> values;
    bool allFloats = true;
};

void setPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
    auto* restored = static_cast<Restored*>(data);
    if (type != UridMap::map(restored->map, LV2_ATOM__Float) || size != sizeof(float)) {
        restored->allFloats = false;
        return;
    }
    float plain;
    std::memcpy(&plain, value, sizeof plain);
    restored->values[symbol] = plain;
}

Stereo throughVst(const FactoryPreset& preset, const Stereo& in) {
    const std::string path = std::string(KAVREL_FXP_DIR) + "/" + preset.key + ".fxp";
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    fxp::Program program;
    EXPECT_TRUE(fxp::readProgramFile(bytes.data(), bytes.size(), program)) << path;
    auto host = loadPluginOrStop();
    host->setSampleRate(static_cast<float>(kRate));
    host->setBlockSize(kBlock);
    EXPECT_TRUE(host->setChunk(program.chunk));
    host->resume();
    Stereo out = in;
    host->processStereo(out.left.data(), out.right.data(), static_cast<int32_t>(in.frames()), kBlock);
    return out;
}

class PresetState : public ::testing::Test {
protected:
    void SetUp() override {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, KAVREL_LV2_BUNDLE);
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
    }
    void TearDown() override { lilv_world_free(world); }

    // The preset's port values as lilv restores them; empty when it finds no such preset.
    Restored restore(const FactoryPreset& preset) {
        Restored restored{&map, {}, true};
        const std::string uri = std::string(kUri) + ":preset:" + preset.key;
        LilvNode* node = lilv_new_uri(world, uri.c_str());
        lilv_world_load_resource(world, node);
        LilvState* state = lilv_state_new_from_world(world, &map.feature, node);
        lilv_node_free(node);
        if (!state) return restored;
        EXPECT_STREQ(lilv_state_get_label(state), preset.name);
        lilv_state_restore(state, nullptr, setPortValue, &restored, 0, nullptr);
        lilv_state_free(state);
        return restored;
    }

    LilvWorld* world = nullptr;
    UridMap map;
};

TEST_F(PresetState, RestoresEveryStoredPortToTheTablesValue) {
    for (const FactoryPreset& preset : strip::kFactoryPresets) {
        SCOPED_TRACE(preset.key);
        const Restored restored = restore(preset);
        EXPECT_TRUE(restored.allFloats);
        std::map<std::string, float> expected;
        for (const strip::ParameterRow& row : strip::kParameterTable)
            if (!row.meter && std::string(row.id) != "power") expected[row.id] = strip::presetValue(preset, row);
        EXPECT_EQ(restored.values, expected);
    }
}

TEST_F(PresetState, SoundsAsTheProgramFileThroughTheVstFace) {
    const Stereo in = busySignal(24000, kRate);
    for (const FactoryPreset& preset : strip::kFactoryPresets) {
        SCOPED_TRACE(preset.key);
        const Restored restored = restore(preset);
        ASSERT_FALSE(restored.values.empty());
        Lv2Session session(kRate);
        for (size_t i = 0; i < kParameters; ++i) {
            const auto value = restored.values.find(strip::kParameterTable[i].id);
            if (value != restored.values.end()) session.set(static_cast<int32_t>(i), value->second);
        }
        EXPECT_TRUE(sameBits(runInBlocks(session, in, kBlock), throughVst(preset, in)));
    }
}

}  // namespace
