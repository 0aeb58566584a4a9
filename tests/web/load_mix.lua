-- The mix of pages the load test asks for, over a synthetic fleet whose
-- PCs are FLEET-000000 to FLEET-(N-1) with two runs each: the list sorted
-- and paged, searches, PC pages, diffs, a device, the changes, and JSON.
-- Usage: wrk ... -s load_mix.lua URL -- PCS
local pcs = 1000
local counter = 0

function init(args)
  if args[1] then pcs = tonumber(args[1]) end
  counter = math.random(0, pcs)
end

local function pc()
  counter = counter + 7919
  return string.format("FLEET-%06d", counter % pcs)
end

local pages = {
  function() return "/pcs" end,
  function() return "/pcs?sort=memory&order=desc&page=" .. (counter % 50 + 1) end,
  function() return "/pcs?q=memory%3C200%20cpu~Pentium" end,
  function() return "/pcs.json?sort=last&page=3" end,
  function() return "/pc/" .. pc() end,
  function() return "/pc/" .. pc() .. ".json" end,
  function() return "/pc/" .. pc() .. "/diff" end,
  function() return "/device?q=pci%3D8086:7000" end,
  function() return "/changes?limit=20" end,
  function() return "/pcs?q=card~Realtek&page=2" end,
}
local next_page = 0

function request()
  next_page = next_page % #pages + 1
  return wrk.format("GET", pages[next_page]())
end

function done(summary, latency, requests)
  io.write(string.format("requests %d\n", summary.requests))
  io.write(string.format("errors %d %d %d %d %d\n", summary.errors.connect, summary.errors.read,
                         summary.errors.write, summary.errors.status, summary.errors.timeout))
  io.write(string.format("latency_us p50 %d p99 %d max %d\n", latency:percentile(50),
                         latency:percentile(99), latency.max))
end
