// The bundle's description as a host reads it (lilv): identity, version, features and
// the 29 ports, each control port checked against its row of the parameter table.

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "strip/parameter_table.h"
#include "strip/presets.h"

namespace {

// SetUp looks the plugin up by this exact URI, and the tests read the description through the
// plugin it finds.
constexpr const char* kUri = "urn:wendrask:kavrel";
// This prefix and the three below end in '#', so a bare term appended to one of them gives a
// complete URI.
constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kRdfs = "http://www.w3.org/2000/01/rdf-schema#";
constexpr const char* kPortGroups = "http://lv2plug.in/ns/ext/port-groups#";
constexpr const char* kMod = "http://moddevices.com/ns/mod#";
// The audio ports take indexes 0 to 3, so row i of the parameter table is port 4 + i: row 0 is
// port 4 and row 8 is port 12. Reordering the table therefore renumbers the control ports that the
// bundle has to list.
constexpr uint32_t kAudioPorts = 4;

// GoogleTest builds a new fixture for each test, so each test loads the bundle into a lilv world
// of its own. The helpers turn absent properties into plain values such as an empty string or -1,
// so a missing statement shows up as a failed comparison and not as a null pointer in the test
// body.
class Description : public ::testing::Test {
protected:
    void SetUp() override {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, KAVREL_LV2_BUNDLE);
        // Loading this one bundle, and not all that the machine has installed, keeps the result
        // independent of other LV2 plugins present.
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, kUri);
        // The plugin list and the plugin found in it belong to the world and are not freed here.
        // The URI node was made by this code, so it is freed once the lookup is done.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use plugin
        // without checking it again. TearDown still runs.
        ASSERT_NE(plugin, nullptr) << "no plugin " << kUri << " in " << KAVREL_LV2_BUNDLE;
    }
    void TearDown() override {
        // The nodes have to go before the world they were created in. Left to the vector's own
        // destructor, they would be freed after TearDown, when the world no longer exists.
        nodes.clear();
        lilv_world_free(world);
    }

    // A node owned by the test's world.
    const LilvNode* node(const std::string& uri) {
        // The vector keeps a share of the node until TearDown, so the raw pointer returned stays
        // valid for the rest of the test, even when later calls make the vector grow. Callers must
        // not free it.
        auto owned = std::shared_ptr<LilvNode>(lilv_new_uri(world, uri.c_str()), lilv_node_free);
        nodes.push_back(owned);
        return owned.get();
    }
    const LilvNode* lv2(const std::string& term) { return node(kLv2 + term); }
    bool is(const LilvPort* port, const std::string& term) { return lilv_port_is_a(plugin, port, lv2(term)); }
    bool hasProperty(const LilvPort* port, const std::string& term) {
        return lilv_port_has_property(plugin, port, lv2(term));
    }
    // The one value of a property of the plugin, as text; empty when absent.
    std::string pluginText(const std::string& uri) {
        // Several values give an empty text too, because one of them would be an arbitrary pick.
        // The text is copied into a std::string before the collection is freed, since
        // lilv_node_as_string points into a node the collection owns.
        LilvNodes* values = lilv_plugin_get_value(plugin, node(uri));
        const std::string value =
            values && lilv_nodes_size(values) == 1 ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
        lilv_nodes_free(values);
        return value;
    }
    // The one value of a property of a port, as text; empty when absent or not one.
    std::string portText(const LilvPort* port, const std::string& uri) {
        // As in pluginText, the copy has to be made before the values are freed.
        LilvNodes* values = lilv_port_get_value(plugin, port, node(uri));
        const std::string value =
            values && lilv_nodes_size(values) == 1 ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
        lilv_nodes_free(values);
        return value;
    }
    // The one value of a property of the plugin, as an integer; -1 when absent.
    int pluginInteger(const std::string& term) {
        // Several values also give -1. No version number is negative, so the version checks fail
        // on it.
        LilvNodes* values = lilv_plugin_get_value(plugin, lv2(term));
        const int value = values && lilv_nodes_size(values) == 1 ? lilv_node_as_int(lilv_nodes_get_first(values)) : -1;
        lilv_nodes_free(values);
        return value;
    }

    // The world owns the plugin and its ports, so pointers to them are valid until TearDown frees
    // it.
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<std::shared_ptr<LilvNode>> nodes;
};

// Takes ownership of the node and frees it, so it suits lilv calls that return a new node, such as
// the plugin and port names. A borrowed node, such as a port's symbol, must not be passed here and
// is read with lilv_node_as_string directly. A null node gives an empty text.
std::string text(LilvNode* owned) {
    const std::string value = owned ? lilv_node_as_string(owned) : "";
    lilv_node_free(owned);
    return value;
}

TEST_F(Description, NamesTheStripWithItsVersionAndFeatures) {
    EXPECT_EQ(text(lilv_plugin_get_name(plugin)), "Kavrel");
    EXPECT_EQ(text(lilv_plugin_get_author_name(plugin)), "Wendrask");
    EXPECT_EQ(pluginInteger("minorVersion"), KAVREL_VERSION_MINOR);
    EXPECT_EQ(pluginInteger("microVersion"), KAVREL_VERSION_PATCH);
    // An odd or zero minor version marks a plugin experimental; hosts hide those.
    EXPECT_GE(pluginInteger("minorVersion"), 2);
    // A missing version fails here as well: -1 % 2 is -1 in C++, not 0.
    EXPECT_EQ(pluginInteger("minorVersion") % 2, 0);
    // lilv answers true for optional and required features alike. Together with the empty list of
    // required features checked below, this means both features are declared optional.
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, lv2("hardRTCapable")));
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, node("http://lv2plug.in/ns/ext/log#log")));
    EXPECT_EQ(pluginText(std::string(kMod) + "brand"), "Wendrask");
    EXPECT_EQ(pluginText(std::string(kMod) + "label"), "Kavrel");
    EXPECT_NE(pluginText(std::string(kRdfs) + "comment").find("channel strip"), std::string::npos);
    // Without this feature a host may pass one buffer as both input and output, so the strip has
    // to process in place correctly.
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, lv2("inPlaceBroken")));
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u) << "the plugin must load in any host";
    lilv_nodes_free(required);
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), kAudioPorts + strip::kParameterTable.size());
}

TEST_F(Description, HasTwoAudioInputsThenTwoAudioOutputs) {
    const char* symbols[] = {"in_1", "in_2", "out_1", "out_2"};
    const char* names[] = {"In L", "In R", "Out L", "Out R"};
    for (uint32_t i = 0; i < kAudioPorts; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        ASSERT_NE(port, nullptr) << i;
        EXPECT_TRUE(is(port, "AudioPort")) << i;
        // Ports 0 and 1 are the inputs, 2 and 3 the outputs.
        EXPECT_TRUE(is(port, i < 2 ? "InputPort" : "OutputPort")) << i;
        // The symbol is borrowed from the port, while the name on the next line is a new node that
        // text() frees. The std::string makes this a comparison of characters and not of pointers.
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), std::string(symbols[i]));
        EXPECT_EQ(text(lilv_port_get_name(plugin, port)), names[i]);
    }
}

// Hosts that know port groups wire the pairs as stereo, left to left.
TEST_F(Description, GroupsTheAudioPortsAsTheMainStereoInputAndOutput) {
    const std::string pg = kPortGroups;
    const std::string mainInput = pluginText(pg + "mainInput"), mainOutput = pluginText(pg + "mainOutput");
    // Without these two checks, a bundle with no groups at all would pass the loop below, as an
    // absent group also reads as an empty text.
    ASSERT_FALSE(mainInput.empty());
    ASSERT_FALSE(mainOutput.empty());
    EXPECT_NE(mainInput, mainOutput);
    // Both arrays are indexed by port: port 1 is the right side of the input group, port 2 the
    // left side of the output group.
    const std::string groups[] = {mainInput, mainInput, mainOutput, mainOutput};
    const std::string sides[] = {"left", "right", "left", "right"};
    for (uint32_t i = 0; i < kAudioPorts; ++i) {
        SCOPED_TRACE(i);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        EXPECT_EQ(portText(port, pg + "group"), groups[i]);
        EXPECT_EQ(portText(port, std::string(kLv2) + "designation"), pg + sides[i]);
    }
    const LilvNode* type = node("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    for (const std::string& group : {mainInput, mainOutput}) {
        // The null object is a wildcard, so this finds all types of the group. It may have others
        // besides StereoGroup, which is why the check is for membership.
        LilvNodes* types = lilv_world_find_nodes(world, node(group), type, nullptr);
        EXPECT_TRUE(types && lilv_nodes_contains(types, node(pg + "StereoGroup"))) << group;
        lilv_nodes_free(types);
    }
}

// A host's bypass button drives the power switch, so a bypassed strip crossfades
// instead of being switched off; no other port claims the designation.
TEST_F(Description, DesignatesPowerAsTheEnabledPortAndNothingElse) {
    const LilvPort* enabled = lilv_plugin_get_port_by_designation(plugin, lv2("InputPort"), lv2("enabled"));
    ASSERT_NE(enabled, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, enabled)), "power");
    EXPECT_TRUE(hasProperty(enabled, "toggled"));
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        // lilv hands out the same pointer for the same port, so comparing pointers is enough to
        // recognise it.
        if (port == enabled) continue;
        EXPECT_NE(portText(port, std::string(kLv2) + "designation"), std::string(kLv2) + "enabled");
    }
}

// Generic views show a description beside each control, and a knob's step count.
TEST_F(Description, DescribesEveryControlAndStepsEveryChoice) {
    for (size_t i = 0; i < strip::kParameterTable.size(); ++i) {
        const strip::ParameterRow& row = strip::kParameterTable[i];
        SCOPED_TRACE(row.id);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kAudioPorts + static_cast<uint32_t>(i));
        const std::string comment = portText(port, std::string(kRdfs) + "comment");
        EXPECT_EQ(comment, row.comment);
        EXPECT_GT(comment.size(), 20u);
        const std::string steps = portText(port, "http://lv2plug.in/ns/ext/port-props#rangeSteps");
        // The step count is compared as text: a choice with three labels must say "3", and a
        // parameter of another kind must have no rangeSteps, which reads as "".
        EXPECT_EQ(steps, row.kind == ParameterKind::Choice ? std::to_string(row.labels.size()) : "");
    }
    // The band gains say what a knob position means in decibels.
    for (const int32_t gain : {8, 10, 12, 14}) {
        // These are table rows, so gain 8 is port 12 and gain 14 is port 18.
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kAudioPorts + static_cast<uint32_t>(gain));
        const std::string comment = portText(port, std::string(kRdfs) + "comment");
        EXPECT_NE(comment.find("knob position"), std::string::npos) << gain;
        EXPECT_NE(comment.find(" dB"), std::string::npos) << gain;
    }
}

// The level meters read as the VST display texts of their codes, which stay the values.
TEST_F(Description, LabelsEveryLevelMeterCodeAsTheStripShowsIt) {
    // The samples pair up 12 codes apart: 0 and 12 show the same level, as do 11 and 23, the
    // higher code adding CLIP.
    const std::pair<int, const char*> expected[] = {{0, "< -30 dB"}, {1, "-30 dB"}, {7, "+0 dB"}, {11, "+10 dB"},
                                                    {12, "< -30 dB  CLIP"}, {23, "+10 dB  CLIP"}};
    for (const char* meter : {"vu", "meterr"}) {
        SCOPED_TRACE(meter);
        LilvNode* symbol = lilv_new_string(world, meter);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        lilv_node_free(symbol);
        ASSERT_NE(port, nullptr);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        // A missing collection counts as 0 points and stops the test here, before the loop.
        ASSERT_EQ(points ? lilv_scale_points_size(points) : 0u, 24u);
        std::vector<std::string> labels(24);
        LILV_FOREACH (scale_points, it, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, it);
            const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
            // The value becomes an index into the 24 labels, so it must be whole and in range
            // first: 7.5, 24 and NaN all stop the test.
            ASSERT_TRUE(value >= 0.0f && value <= 23.0f && value == std::floor(value)) << value;
            // Storing by value and not by position makes the order in which lilv lists the points
            // irrelevant.
            labels[static_cast<size_t>(value)] = lilv_node_as_string(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(points);
        for (const auto& [code, label] : expected) EXPECT_EQ(labels[static_cast<size_t>(code)], label) << code;
    }
}

// Every factory preset is listed from the manifest, named as the table names it.
TEST_F(Description, ListsTheFactoryPresets) {
    LilvNodes* presets = lilv_plugin_get_related(plugin, node("http://lv2plug.in/ns/ext/presets#Preset"));
    std::vector<std::string> names;
    LILV_FOREACH (nodes, it, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        // The label may be stated in the preset's own file and not in the manifest, so that file
        // has to be loaded before the label is queried.
        lilv_world_load_resource(world, preset);
        LilvNodes* labels = lilv_world_find_nodes(world, preset, node(std::string(kRdfs) + "label"), nullptr);
        // A preset with no label or several is left out, so the list comes up short and the
        // comparison at the end fails.
        if (labels && lilv_nodes_size(labels) == 1) names.push_back(lilv_node_as_string(lilv_nodes_get_first(labels)));
        lilv_nodes_free(labels);
    }
    lilv_nodes_free(presets);
    // The presets need not arrive in table order, so both lists are sorted. Comparing whole
    // vectors still catches a missing, extra or doubled name.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const FactoryPreset& p : strip::kFactoryPresets) expected.emplace_back(p.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// The three meters are the only control outputs: a host can neither set nor store them.
TEST_F(Description, PublishesTheMetersAsItsOnlyControlOutputs) {
    std::vector<std::string> outputs;
    // The loop starts past the audio ports because the two audio outputs are OutputPorts too.
    for (uint32_t i = kAudioPorts; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (is(port, "OutputPort")) outputs.push_back(lilv_node_as_string(lilv_port_get_symbol(plugin, port)));
    }
    // The symbols were collected by rising port index, so this also fixes the order of the meters.
    EXPECT_EQ(outputs, (std::vector<std::string>{"gainred", "vu", "meterr"}));
}

TEST_F(Description, HasOneControlPortPerParameterAsTheTableHasIt) {
    const LilvNode* unitProperty = node("http://lv2plug.in/ns/extensions/units#unit");
    const LilvNode* decibels = node("http://lv2plug.in/ns/extensions/units#db");
    for (size_t i = 0; i < strip::kParameterTable.size(); ++i) {
        const strip::ParameterRow& row = strip::kParameterTable[i];
        SCOPED_TRACE(row.id);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kAudioPorts + static_cast<uint32_t>(i));
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(is(port, "ControlPort"));
        EXPECT_TRUE(is(port, row.meter ? "OutputPort" : "InputPort"));
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), std::string(row.id));
        EXPECT_EQ(text(lilv_port_get_name(plugin, port)), row.name);

        // lilv fills these with new nodes that the caller frees, and a bound the port does not
        // state stays null.
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range(plugin, port, &defaultValue, &minimum, &maximum);
        ASSERT_TRUE(minimum && maximum);
        // The range and default are compared exactly, so the bundle must write them with enough
        // digits to read back as the same float.
        EXPECT_EQ(lilv_node_as_float(minimum), row.minValue);
        EXPECT_EQ(lilv_node_as_float(maximum), row.maxValue);
        if (row.meter) {
            // A meter is written by the plugin, so its port must state no default.
            EXPECT_EQ(defaultValue, nullptr);
        } else {
            ASSERT_NE(defaultValue, nullptr);
            EXPECT_EQ(lilv_node_as_float(defaultValue), row.defaultValue);
        }
        lilv_node_free(defaultValue);
        lilv_node_free(minimum);
        lilv_node_free(maximum);

        const bool choice = row.kind == ParameterKind::Choice;
        // A switch is toggled and nothing more, a choice is both integer and enumeration, and any
        // other kind has none of the three.
        EXPECT_EQ(hasProperty(port, "toggled"), row.kind == ParameterKind::Switch);
        EXPECT_EQ(hasProperty(port, "integer"), choice);
        EXPECT_EQ(hasProperty(port, "enumeration"), choice);

        // The level meters' points: LabelsEveryLevelMeterCodeAsTheStripShowsIt.
        LilvScalePoints* points = row.meter ? nullptr : lilv_port_get_scale_points(plugin, port);
        if (!row.meter) {
            // A row without labels must have no scale points; a missing collection counts as 0.
            ASSERT_EQ(points ? lilv_scale_points_size(points) : 0u, row.labels.size());
        }
        LILV_FOREACH (scale_points, it, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, it);
            const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
            const size_t k = static_cast<size_t>(value);
            // Converting back exposes a fraction: 2.5 becomes k = 2, and 2.0 differs from 2.5. The
            // next check keeps k inside the labels.
            ASSERT_EQ(static_cast<float>(k), value);
            ASSERT_LT(k, row.labels.size());
            EXPECT_STREQ(lilv_node_as_string(lilv_scale_point_get_label(point)), row.labels[k]);
        }
        lilv_scale_points_free(points);

        LilvNodes* units = lilv_port_get_value(plugin, port, unitProperty);
        const bool decibelUnit = units && lilv_nodes_contains(units, decibels);
        // The unit must be decibels exactly when the row says "dB". The count below covers the
        // rest: an empty unit allows no unit statement, and any other text requires exactly one.
        EXPECT_EQ(decibelUnit, std::string(row.unit) == "dB");
        EXPECT_EQ(units ? lilv_nodes_size(units) : 0u, std::string(row.unit).empty() ? 0u : 1u);
        lilv_nodes_free(units);
    }
}

}  // namespace
