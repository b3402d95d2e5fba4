-- Drives headless Ardour (ardour7-lua) for ardour_latency.sh; see there for the steps.
--   ardour_latency.lua create <vst3|lv2> <session-dir> <session-name> <plugin> <saved-ms>
--     new session, two tracks, Tevorin on the first; checks the default and changed
--     delays, saves, then rewrites the delay in the saved state to <saved-ms>
--   ardour_latency.lua reload <vst3|lv2> <session-dir> <session-name> <saved-ms>
--     loads that session and checks that the latency follows the restored state
-- The last line is "RESULT: <passed> passed, <failed> failed".

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local state = dofile(here .. "plugin_state.lua")
local checks = dofile(here .. "checks.lua")

local rate = 48000
local default_ms = 1000
local lv2_uri = "https://morvane.com/plugins/tevorin"
local change_cases = { 250, 0, 1000, 1 }

local mode, format, dir, name = arg[1], arg[2], arg[3], arg[4]
local fail = checks.fail

local function samples(ms) return ms * rate // 1000 end

local function start_engine() checks.start_engine(rate) end

-- The plug-in and two tracks: one carrying Tevorin, one plain for comparison.
local rig = {}

local function find_rig()
  rig.with, rig.plain = Session:route_by_name("Latency 1"), Session:route_by_name("Latency 2")
  if rig.with:isnil() or rig.plain:isnil() then fail("tracks not found") end
  rig.proc = rig.with:nth_plugin(0)
  if rig.proc:isnil() or rig.proc:display_name() ~= "Tevorin" then fail("Tevorin is not on the first track") end
end

local function figures()
  return {
    plugin = rig.proc:signal_latency(),
    track = rig.with:signal_latency(),
    compensation = rig.with:playback_latency(false) - rig.plain:playback_latency(false),
    plain = rig.plain:signal_latency(),
  }
end

-- Ardour recomputes latencies after some process cycles, so wait a bounded number of them.
local function expect(label, ms)
  local want = samples(ms)
  local function matches(f)
    return f.plugin == want and f.track == want and f.compensation == want and f.plain == 0
  end
  local f, waits = figures(), 0
  while not matches(f) and waits < 50 do
    ARDOUR.LuaAPI.wait_for_process_callback(2, 1000)
    f, waits = figures(), waits + 1
  end
  local ok = matches(f)
  print(("%-24s plugin=%d track=%d compensation=%d plain-track=%d expected=%d waits=%d %s"):format(
    label, f.plugin, f.track, f.compensation, f.plain, want, waits, ok and "ok" or "MISMATCH"))
  checks.count(ok)
end

local function lv2_delay_control()
  local automatable = rig.proc:to_automatable()
  for param in automatable:all_automatable_params():iter() do
    local control = automatable:automation_control(param, false)
    if not control:isnil() and control:name() == "property-" .. lv2_uri .. ":customDelayMS" then return control end
  end
  fail("Ardour shows no customDelayMS control for the LV2 plug-in")
end

local function rewrite_saved_delay(ms)
  local ok, message = pcall(state.rewrite_saved_delay, dir, name, format, ms)
  if not ok then fail(message) end
end

-- Lua references into a closed session make Ardour hang when it closes the next one.
local function close()
  rig = {}
  collectgarbage()
  close_session()
end

local function save_and_close()
  Session:save_state("", false, false, false, false, false)
  close()
end

local function open_session()
  if not load_session(dir, name) then fail("cannot load session " .. dir) end
  find_rig()
end

-- LV2 shows the delay as a control. Ardour 7.3 hides VST3 parameters that are not
-- automatable, and loading a VST3 preset into a JUCE plug-in deadlocks it, so the
-- VST3 delay changes through the saved session instead.
local function change_delay(ms)
  if format == "lv2" then
    lv2_delay_control():set_value(ms, PBD.GroupControlDisposition.NoGroup)
    expect(("changed to %d ms"):format(ms), ms)
  else
    save_and_close()
    rewrite_saved_delay(ms)
    open_session()
    expect(("reloaded with %d ms"):format(ms), ms)
  end
end

local function build_session(plugin_id)
  if not create_session(dir, name, rate) then fail("cannot create session in " .. dir) end
  local tracks = Session:new_audio_track(2, 2, nil, 2, "Latency", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  if tracks:size() ~= 2 then fail("cannot add tracks") end
  local plugin_type = format == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
  local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_id, plugin_type, "")
  if proc:isnil() then fail(("Ardour cannot load %s plug-in '%s'"):format(format, plugin_id)) end
  if tracks:front():add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot add the plug-in") end
  find_rig()
end

local function create(plugin_id, saved_ms)
  start_engine()
  build_session(plugin_id)
  expect("default", default_ms)
  for _, ms in ipairs(change_cases) do change_delay(ms) end
  save_and_close()
  rewrite_saved_delay(saved_ms)
end

local function reload(saved_ms)
  start_engine()
  open_session()
  expect(("restored %d ms"):format(saved_ms), saved_ms)
  close()
end

if mode == "create" then
  create(arg[5], tonumber(arg[6]))
elseif mode == "reload" then
  reload(tonumber(arg[5]))
else
  fail("unknown mode " .. tostring(mode))
end
checks.finish()
