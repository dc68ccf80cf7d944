-- Reopens the session written by save.lua and prints the plugin's restored values of
-- the parameters that $EDITS names.
local dir = os.getenv("SESSION_DIR")
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = load_session(dir, "probe")
assert(s, "could not load the session")
local track = s:route_by_name("strip")
local insert = track:nth_plugin(0):to_insert()
local plugin = insert:plugin(0)
print("restored:", plugin:name())
for index in string.gmatch(os.getenv("EDITS"), "(%d+)=") do
  local i = tonumber(index)
  local value = ARDOUR.LuaAPI.get_plugin_insert_param(insert, i)
  print(string.format("check: restored %d %.9g %s", i, value, plugin:parameter_label(plugin:nth_parameter(i, false))))
end
close_session()
