-- Drives headless Ardour (ardour7-lua) for ardour_alignment.sh; see there for the idea.
--   ardour_alignment.lua <vst3|lv2> <session-dir> <session-name> <plugin> <rate> <ms>...
-- Prints one line per delay and "RESULT: <passed> passed, <failed> failed" last.

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local state = dofile(here .. "plugin_state.lua")
local checks = dofile(here .. "checks.lua")

local format, dir, name, plugin_id = arg[1], arg[2], arg[3], arg[4]
local rate = tonumber(arg[5])
local delays = {}
for i = 6, #arg do delays[#delays + 1] = tonumber(arg[i]) end

local click_period = 8192    -- as in ardour_click.lua
local on_time_at = rate      -- where the on-time track plays its click
local fail = checks.fail

local function samples(ms) return ms * rate // 1000 end

local function with_tevorin(ms) return ("Late %d ms with Tevorin"):format(ms) end
local function without_tevorin(ms) return ("Late %d ms plain"):format(ms) end

local function track(route_name)
  local route = Session:route_by_name(route_name)
  if route:isnil() then fail("no track " .. route_name) end
  return route:to_track()
end

local mem = ARDOUR.DSP.DspShm(8192)

-- Where the loudest sample of a region's first channel lies, and how loud it is; only
-- samples from first up to (not including) last count, when given.
local function find_click(region, first, last)
  local readable = region:to_audioregion():to_readable()
  first, last = first or 0, last or readable:readable_length()
  local loudest, at, pos = 0, -1, 0
  repeat
    local n = readable:read(mem:to_float(0), pos, 8192, 0)
    local data = mem:to_float(0):array()
    for i = math.max(1, first - pos + 1), math.min(n, last - pos) do
      if math.abs(data[i]) > loudest then loudest, at = math.abs(data[i]), pos + i - 1 end
    end
    pos = pos + n
  until n < 8192
  return at, loudest
end

-- Renders a track through its processors; Ardour compensates their latency.
local function render(t, length)
  local region = t:bounce_range(0, length, ARDOUR.InterThreadInfo(), t:main_outs(), false, "", true)
  if region:isnil() then fail("cannot render " .. t:name()) end
  return region
end

-- Puts the click that lies at offset in the rendered region at position on a track,
-- trimmed to a quarter period around it: the generator's other clicks, and the start of
-- the rendering, stay out.
local function place_click(click, offset, route_name, position)
  local copy = ARDOUR.RegionFactory.clone_region(click, true, false)
  -- Fades would soften a click near the region's edges.
  copy:to_audioregion():set_fade_in_active(false)
  copy:to_audioregion():set_fade_out_active(false)
  track(route_name):playlist():add_region(copy, Temporal.timepos_t(position - offset), 1, false, 0, 0, false)
  copy:trim_front(Temporal.timepos_t(position - click_period // 4))
  copy:trim_end(Temporal.timepos_t(position + click_period // 4))
end

local function build()
  checks.start_engine(rate)
  if not create_session(dir, name, rate) then fail("cannot create session in " .. dir) end
  if Session:nominal_sample_rate() ~= rate then fail("session runs at " .. Session:nominal_sample_rate()) end

  local names = { "Click source", "On time" }
  for _, ms in ipairs(delays) do
    names[#names + 1] = with_tevorin(ms)
    names[#names + 1] = without_tevorin(ms)
  end
  local tracks = Session:new_audio_track(1, 2, nil, #names, "Align", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  if tracks:size() ~= #names then fail("cannot add tracks") end
  local i = 0
  for t in tracks:iter() do
    i = i + 1
    t:set_name(names[i])
  end

  -- The click: two periods of the generator rendered into a region, and the one click
  -- in the period that starts half a period in, clear of the rendering's start.
  local generator = ARDOUR.LuaAPI.new_luaproc(Session, "Tevorin Test Click")
  if generator:isnil() then fail("Ardour did not find the click generator in its scripts folder") end
  local source = track("Click source")
  if source:add_processor_by_index(generator, 0, nil, true) ~= 0 then fail("cannot add the click generator") end
  local click = render(source, 2 * click_period)
  local offset, level = find_click(click, click_period // 2, click_period // 2 + click_period)
  if level < 0.5 then fail("the rendered generator holds no click") end

  place_click(click, offset, "On time", on_time_at)
  local plugin_type = format == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
  for _, ms in ipairs(delays) do
    place_click(click, offset, with_tevorin(ms), on_time_at + samples(ms))
    place_click(click, offset, without_tevorin(ms), on_time_at + samples(ms))
    local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_id, plugin_type, "")
    if proc:isnil() then fail(("Ardour cannot load %s plug-in '%s'"):format(format, plugin_id)) end
    if track(with_tevorin(ms)):add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot add the plug-in") end
  end

  Session:save_state("", false, false, false, false, false)
end

-- Lua references into a closed session make Ardour hang when it closes the next one, so
-- the steps above and below keep theirs in locals that are gone by now.
local function close()
  collectgarbage()
  close_session()
end

-- The VST3's delay can only be set through its saved state in Ardour 7.3 (see
-- ardour_latency.lua); the LV2 takes the same route so that both are set alike.
local function set_delays()
  for _, ms in ipairs(delays) do
    local ok, message = pcall(state.rewrite_saved_delay, dir, name, format, ms, with_tevorin(ms))
    if not ok then fail(message) end
  end
end

-- Ardour recomputes latencies after some process cycles, so wait a bounded number of them.
local function wait_for_latencies()
  local function settled()
    for _, ms in ipairs(delays) do
      local proc = track(with_tevorin(ms)):nth_plugin(0)
      if proc:isnil() or proc:signal_latency() ~= samples(ms) then return false end
    end
    return true
  end
  for _ = 1, 50 do
    if settled() then return end
    ARDOUR.LuaAPI.wait_for_process_callback(2, 1000)
  end
  for _, ms in ipairs(delays) do
    print(("%s: plug-in latency %d, expected %d"):format(with_tevorin(ms), track(with_tevorin(ms)):nth_plugin(0):signal_latency(), samples(ms)))
  end
  fail("the plug-ins' latencies did not settle")
end

local function check()
  -- Once in some thirty runs Ardour 7.3 could not read back the session it had just closed
  -- ("Cannot get samplerate from session"), and the same files loaded on the next run: try
  -- again before calling the session broken.
  local loaded = false
  for attempt = 1, 3 do
    loaded = load_session(dir, name)
    if loaded then break end
    print(("Ardour could not load the session, attempt %d"):format(attempt))
  end
  if not loaded then fail("cannot load session " .. dir) end
  wait_for_latencies()

  local length = on_time_at + samples(1000) + 2 * click_period
  local reference, level = find_click(render(track("On time"), length))
  if reference ~= on_time_at or level < 0.5 then
    fail(("the on-time click renders at %d (level %.3f), not at %d"):format(reference, level, on_time_at))
  end

  for _, ms in ipairs(delays) do
    local want = samples(ms)
    local with = find_click(render(track(with_tevorin(ms)), length)) - reference
    local plain = find_click(render(track(without_tevorin(ms)), length)) - reference
    local latency = track(with_tevorin(ms)):nth_plugin(0):signal_latency()
    local ok = with == 0 and plain == want
    print(("%s %d Hz %4d ms: offset with Tevorin %d, without %d (late by %d samples; plug-in latency %d) %s"):format(
      format, rate, ms, with, plain, want, latency, ok and "ok" or "MISMATCH"))
    checks.count(ok)
  end
end

build()
close()
set_delays()
check()
close()
checks.finish()
