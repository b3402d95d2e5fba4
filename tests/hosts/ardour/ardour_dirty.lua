-- Drives headless Ardour (ardour7-lua) for ardour_dirty.sh; see there for the steps.
--   ardour_dirty.lua create <vst3|lv2> <session-dir> <session-name> <plugin> <ms> <preset>
--     new session, one track carrying Tevorin; saves it holding the preset <preset> with
--     its delay <ms>, and with Tevorin's own window open
--   ardour_dirty.lua saved <vst3|lv2> <session-dir> <session-name> <ms>
--     loads the session that the desktop Ardour saved and checks the latency of <ms>
-- The last line is "RESULT: <passed> passed, <failed> failed".

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local state = dofile(here .. "plugin_state.lua")
local checks = dofile(here .. "checks.lua")

local rate = 48000
local track_name = "Dirty"
local mode, format, dir, name = arg[1], arg[2], arg[3], arg[4]
local fail = checks.fail

local function tevorin()
  local route = Session:route_by_name(track_name)
  if route:isnil() then fail("no track " .. track_name) end
  local proc = route:nth_plugin(0)
  if proc:isnil() or proc:display_name() ~= "Tevorin" then fail("Tevorin is not on track " .. track_name) end
  return route, proc
end

-- The saved state as a user who picked the preset saves it: its delay and its index.
local function rewrite_saved_preset(ms, preset)
  local ok, message = pcall(state.rewrite_saved_delay, dir, name, format, ms, nil, preset)
  if not ok then fail(message) end
end

-- The desktop Ardour opens, with the session, every processor window that the session's
-- UI state says was open: here Tevorin's own editor (custom-ui), at the screen's corner.
local function open_editor_on_load(window)
  local path = dir .. "/" .. name .. ".ardour"
  local text = state.read_file(path)
  if text:find("<Extra>", 1, true) then fail("the saved session has UI state already") end
  local ui = ('  <Extra>\n    <UI>\n      <Window name="%s" visible="1" custom-ui="1" x-off="0" y-off="0"/>\n'
              .. '    </UI>\n  </Extra>\n</Session>'):format(window)
  local edited, count = text:gsub("</Session>%s*$", ui)
  if count ~= 1 then fail("no end of session in " .. path) end
  state.write_file(path, edited)
  print("editor window " .. window .. " opens with the session")
end

local function create(plugin_id, ms, preset)
  checks.start_engine(rate)
  if not create_session(dir, name, rate) then fail("cannot create session in " .. dir) end
  local tracks = Session:new_audio_track(2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  if tracks:size() ~= 1 then fail("cannot add a track") end
  local plugin_type = format == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
  local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_id, plugin_type, "")
  if proc:isnil() then fail(("Ardour cannot load %s plug-in '%s'"):format(format, plugin_id)) end
  if tracks:front():add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot add the plug-in") end
  local route
  route, proc = tevorin()
  local window = ("P-%s-%s"):format(route:to_stateful():id():to_s(), proc:to_stateful():id():to_s())
  Session:save_state("", false, false, false, false, false)
  -- Lua references into a closed session make Ardour hang when it closes.
  route, proc, tracks = nil, nil, nil
  collectgarbage()
  close_session()

  rewrite_saved_preset(ms, preset)
  open_editor_on_load(window)
  checks.count(true)
end

-- Ardour recomputes latencies after some process cycles, so wait a bounded number of them.
local function saved(ms)
  checks.start_engine(rate)
  if not load_session(dir, name) then fail("cannot load session " .. dir) end
  local _, proc = tevorin()
  local want, waits = ms * rate // 1000, 0
  while proc:signal_latency() ~= want and waits < 50 do
    ARDOUR.LuaAPI.wait_for_process_callback(2, 1000)
    waits = waits + 1
  end
  local got = proc:signal_latency()
  print(("saved latency %d samples, expected %d (%d ms): %s"):format(got, want, ms, got == want and "ok" or "MISMATCH"))
  checks.count(got == want)
  proc = nil
  collectgarbage()
  close_session()
end

if mode == "create" then
  create(arg[5], tonumber(arg[6]), tonumber(arg[7]))
elseif mode == "saved" then
  saved(tonumber(arg[5]))
else
  fail("unknown mode " .. tostring(mode))
end
checks.finish()
