-- wrk script: each request asks for one of the 20,000 documents of
-- compare-nginx.sh's "many" folders, at random (each thread its own seed).
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("seed", counter)
end

function init(args)
  math.randomseed(os.time() * 100 + (seed or 0))
end

function request()
  local n = math.random(0, 19999)
  return wrk.format("GET", string.format("/many/d%02d/doc%03d.htm", math.floor(n / 200), n % 200))
end
