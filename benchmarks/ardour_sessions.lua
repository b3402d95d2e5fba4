-- One step of ardour_sessions.sh in headless Ardour (ardour7-lua):
--   ardour_sessions.lua create <session-dir> <name> <tracks> <none|vst3|lv2> [<plugin-id> [<control> <value>]...]
--     a new session of stereo tracks, each with the plug-in first in its chain and the
--     given controls set; saves it
--   ardour_sessions.lua load <session-dir> <name> <seconds>
--     opens that session and lets it run for the given seconds
-- Prints "create_ms=", "save_ms=", "load_ms=", "dsp_load=" and "close_ms=" lines, then "DONE".

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local checks = dofile(here .. "../tests/hosts/ardour/checks.lua")

local rate = 48000
local mode, dir, name = arg[1], arg[2], arg[3]

local function now_ms() return ARDOUR.LuaAPI.monotonic_time() / 1000 end

local function start_engine() checks.start_engine(rate) end

local function create(tracks, format, plugin_id, controls)
  start_engine()
  local start = now_ms()
  assert(create_session(dir, name, rate), "cannot create session in " .. dir)
  local list = Session:new_audio_track(2, 2, nil, tracks, "Track", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
  assert(list:size() == tracks, "cannot add tracks")
  if format ~= "none" then
    local plugin_type = format == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
    for track in list:iter() do
      local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_id, plugin_type, "")
      assert(not proc:isnil(), ("Ardour cannot load %s plug-in '%s'"):format(format, plugin_id))
      for i = 1, #controls, 2 do
        assert(ARDOUR.LuaAPI.set_processor_param(proc, controls[i], controls[i + 1]), "cannot set the control")
      end
      assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot add the plug-in")
    end
    -- A mono plug-in on a stereo track runs once per channel.
    local insert = list:front():nth_plugin(0):to_insert()
    print(("instances_per_track=%d"):format(insert:get_count()))
  end
  list = nil
  print(("create_ms=%.1f"):format(now_ms() - start))

  start = now_ms()
  Session:save_state("", false, false, false, false, false)
  print(("save_ms=%.1f"):format(now_ms() - start))
  collectgarbage()
  close_session()
end

local function load(seconds)
  start_engine()
  local start = now_ms()
  assert(load_session(dir, name), "cannot load session " .. dir)
  print(("load_ms=%.1f"):format(now_ms() - start))

  -- The first seconds settle; the load is the mean of readings over the rest.
  local settle_until, stop = now_ms() + seconds * 500, now_ms() + seconds * 1000
  local sum, readings = 0, 0
  while now_ms() < stop do
    ARDOUR.LuaAPI.usleep(100000)
    if now_ms() >= settle_until then
      sum, readings = sum + AudioEngine:get_dsp_load(), readings + 1
    end
  end
  print(("dsp_load=%.3f"):format(sum / math.max(readings, 1)))

  -- Closing destroys every instance: what a user waits for when closing the session.
  start = now_ms()
  close_session()
  print(("close_ms=%.1f"):format(now_ms() - start))
end

if mode == "create" then
  local controls = {}
  for i = 7, #arg do controls[#controls + 1] = tonumber(arg[i]) end
  create(tonumber(arg[4]), arg[5], arg[6], controls)
elseif mode == "load" then
  load(tonumber(arg[4]))
else
  error("unknown mode " .. tostring(mode))
end
print("DONE")
