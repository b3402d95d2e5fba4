-- What the Lua scripts run in headless Ardour (ardour7-lua) share: the tally of checks,
-- a failure that ends the run, and the dummy audio engine.
--   local checks = dofile(<this folder> .. "checks.lua")
-- A check script prints checks.finish()'s "RESULT: <passed> passed, <failed> failed" last.

local checks = { passed = 0, failed = 0 }

function checks.finish()
  print(("RESULT: %d passed, %d failed"):format(checks.passed, checks.failed))
end

function checks.fail(message)
  print("FAIL: " .. message)
  checks.failed = checks.failed + 1
  checks.finish()
  error(message, 0)
end

function checks.count(ok)
  if ok then checks.passed = checks.passed + 1 else checks.failed = checks.failed + 1 end
end

function checks.start_engine(rate)
  if not AudioEngine:set_backend("None (Dummy)", "", "") then checks.fail("no dummy backend") end
  AudioEngine:set_sample_rate(rate)
  if AudioEngine:start(false) ~= 0 then checks.fail("audio engine did not start") end
end

return checks
