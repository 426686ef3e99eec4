-- The soak session's module script (scripts/soak.sh puts it into a copy of
-- Heartland as lua/main.lua): at the first world trigger it spawns a crowd
-- of parties around party 0 (party template 0, `spawn_around_party`), then
-- at every world trigger it does the kind of work a busy module does: it
-- builds a table of a few thousand texts, keeps the last 50 such tables (so
-- that old ones become garbage while new ones are made), raises and catches
-- an error, and every 200 triggers prints a progress line with the Lua
-- heap's size.
local crowd = 3000
local triggers = 0
local spawned = false
local kept = {}
local started = os.time()

local function spawnCrowd()
  local made = 0
  while made < crowd do
    game.setReg(0, 0, -1)
    local ok = pcall(game.execOperation, "spawn_around_party", 0, 0)
    if not ok or game.getReg(0, 0) < 0 then break end
    made = made + 1
  end
  print("SOAK crowd spawned: " .. made .. " parties")
end

local function churn()
  local texts = {}
  for i = 1, 2000 do
    texts[i] = string.rep("t", (i * 13) % 257) .. tostring(i + triggers)
  end
  kept[triggers % 50 + 1] = texts
  pcall(function() error("soak trigger " .. triggers) end)
end

function game.OnWorldTrigger()
  triggers = triggers + 1
  if not spawned then
    spawned = true
    spawnCrowd()
  end
  churn()
  if triggers % 200 == 0 then
    print(string.format("SOAK triggers %d, Lua heap %d KB, %d s", triggers,
                        math.floor(collectgarbage("count")), os.time() - started))
  end
end
