-- Loads a VST 2.4 plugin (or, with PLUGIN_TYPE=LV2, an LV2 plugin by its URI) into a new
-- Ardour session on the dummy backend, lists its parameters as Ardour sees them, makes
-- the edits of $EDITS ("index=value ..."), runs the transport and saves the session.
local name, dir = os.getenv("PLUGIN_NAME"), os.getenv("SESSION_DIR")
local kind = os.getenv("PLUGIN_TYPE") or "LXVST"
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = create_session(dir, "probe", 48000)
assert(s, "could not create the session")
local track = s:new_audio_track(2, 2, nil, 1, "strip", ARDOUR.PresentationInfo.max_order,
                                ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, name, ARDOUR.PluginType[kind], "")
assert(not p:isnil(), "plugin not found: " .. name)
assert(track:add_processor_by_index(p, 0, nil, true) == 0, "could not add the plugin")
local insert = p:to_insert()
local plugin = insert:plugin(0)
print("loaded:", plugin:name(), "maker:", plugin:maker(), "parameters:", plugin:parameter_count())
-- Parameter i is port nth_parameter(i) of the plugin: i itself for VST 2.4, an index past
-- the audio ports for LV2, whose parameter_count counts every port.
local parameters = 0
for i = 0, plugin:parameter_count() - 1 do
  local port, refs = plugin:nth_parameter(i, false)
  if refs[2] then
    local _, pd = plugin:get_parameter_descriptor(port, ARDOUR.ParameterDescriptor())
    local value = ARDOUR.LuaAPI.get_plugin_insert_param(insert, i)
    print(i, plugin:parameter_label(port), pd[2].lower, pd[2].upper, pd[2].toggled, value)
    parameters = parameters + 1
  end
end
print("check: parameters " .. parameters)
-- The edits that the saved state must bring back.
for index, value in string.gmatch(os.getenv("EDITS"), "(%d+)=(-?[%d.]+)") do
  ARDOUR.LuaAPI.set_plugin_insert_param(insert, tonumber(index), tonumber(value))
end
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1500000)
print("rolling:", s:transport_rolling(), "at sample", s:transport_sample())
s:save_state("", false, false, false, false, false)
close_session()
print("saved")
