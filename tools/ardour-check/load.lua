-- Reopens the session written by save.lua and prints the plugin's restored values.
local dir = os.getenv("SESSION_DIR")
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = load_session(dir, "probe")
assert(s, "could not load the session")
local track = s:route_by_name("strip")
local insert = track:nth_plugin(0):to_insert()
local plugin = insert:plugin(0)
print("restored:", plugin:name())
for _, i in ipairs({0, 3, 21}) do
  local value = ARDOUR.LuaAPI.get_plugin_insert_param(insert, i)
  print(i, plugin:parameter_label(plugin:nth_parameter(i, false)), value)
end
close_session()
