-- LV2 only: the plugin's presets as Ardour lists and loads them, and Ardour's own bypass
-- of the plugin. A track "strip" hears a sine of the dummy backend (its "1K, 1/3 Oct"
-- generator: 396 Hz on the first input, fast enough for a 10 ms fade to be measured)
-- through the plugin with its output 12 dB down, a track "rec" records it; after a
-- second Ardour's bypass button (the insert's enable) is pressed. The recording goes to $SESSION_DIR for the caller to
-- measure; "check:" lines tell what Ardour reported.
local dir = os.getenv("SESSION_DIR")
AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:set_device_name("Sine Wave 1K, 1/3 Oct") == 0, "no sine generator in the dummy backend")
AudioEngine:start(false)
local s = create_session(dir, "bypass", 48000)
assert(s, "could not create the session")
local function track(name)
  return s:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
                           true):front()
end
local strip, rec = track("strip"), track("rec")
local p = ARDOUR.LuaAPI.new_plugin(s, os.getenv("PLUGIN_NAME"), ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "plugin not found")
assert(strip:add_processor_by_index(p, 0, nil, true) == 0, "could not add the plugin")
local insert = p:to_insert()
local plugin = insert:plugin(0)
local POWER, OUTPUT, THRESHOLD = 23, 0, 2

local labels = {}
for preset in plugin:get_info():get_presets(false):iter() do labels[#labels + 1] = preset.label end
table.sort(labels)
print("check: presets " .. #labels .. ": " .. table.concat(labels, ", "))
assert(plugin:load_preset(plugin:preset_by_label("Vocal")), "the preset Vocal did not load")
print(string.format("check: preset-threshold %.9g", ARDOUR.LuaAPI.get_plugin_insert_param(insert, THRESHOLD)))
assert(plugin:load_preset(plugin:preset_by_label("Default")), "the preset Default did not load")

ARDOUR.LuaAPI.set_plugin_insert_param(insert, OUTPUT, -12)
strip:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
rec:input():disconnect_all(nil)
rec:input():audio(0):connect(strip:output():audio(0):name())
rec:input():audio(1):connect(strip:output():audio(1):name())
rec:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
s:maybe_enable_record(false)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
print(string.format("check: before active=%s enabled=%s power=%g", tostring(insert:active()),
                    tostring(insert:enabled()), ARDOUR.LuaAPI.get_plugin_insert_param(insert, POWER)))
insert:enable(false)
ARDOUR.LuaAPI.usleep(1000000)
print(string.format("check: bypassed active=%s enabled=%s power=%g", tostring(insert:active()),
                    tostring(insert:enabled()), ARDOUR.LuaAPI.get_plugin_insert_param(insert, POWER)))
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
s:save_state("", false, false, false, false, false)
close_session()
