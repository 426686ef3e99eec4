-- Heartland's Lua start-up: writes what the module system gave the scripts
-- (game.const) and what the Lua folder holds into the storage folder, tries
-- the built-in modules (a regular expression on the module's name, a
-- database of start-ups, a lane that sums), and makes a folder for reports
-- there.

local out = assert(io.open("%storage%heartland_lua.txt", "w"))

local tableNames = {}
for name in pairs(game.const) do
  if name ~= "mt" then tableNames[#tableNames + 1] = name end
end
table.sort(tableNames)
for _, tableName in ipairs(tableNames) do
  local names = {}
  for name in pairs(game.const[tableName]) do names[#names + 1] = name end
  table.sort(names)
  for _, name in ipairs(names) do
    out:write(string.format("const %s.%s = %s\n", tableName, name, tostring(game.const[tableName][name])))
  end
end

local entries = {}
for name, attributes in assert(lsdir("msfiles")) do
  entries[#entries + 1] = string.format("%s %d", name, attributes)
end
out:write("lsdir msfiles: " .. table.concat(entries, ", ") .. "\n")

local regex = require("regex")
local moduleName = "Heartland"
out:write("regex match: " .. table.concat({regex.match(moduleName, "^(\\w+?)(land)$")}, " ") .. "\n")

local sqlite3 = require("lsqlite3")
local db, code, message = sqlite3.open("%storage%heartland.sqlite")
if db then
  db:exec("create table if not exists startups (at integer)")
  db:exec("insert into startups values (" .. os.time() .. ")")
  for count in db:urows("select count(*) from startups") do
    out:write("start-ups: " .. count .. "\n")
  end
  db:close()
else
  out:write("start-ups: database not opened: " .. tostring(code) .. " " .. tostring(message) .. "\n")
end

local lanes = require("lanes").configure()
local sum = lanes.gen("*", function(n)
  local s = 0
  for i = 1, n do s = s + i end
  return s
end)(1000)
out:write("lane sum: " .. tostring(sum[1]) .. "\n")
out:close()

local ok, message = mkdir("%storage%reports")
if not ok and not lsdir("%storage%reports") then
  print("Heartland: could not make the reports folder: " .. tostring(message))
end

-- Engine callbacks: the game data once loaded, the campaign clock and its
-- parties every world tick, and each save.
function game.OnGameLoad()
  _log(string.format("Heartland Lua: %d mission templates", game.getNumTemplates()))
end

local lastHours = 0

function game.OnWorldTrigger(hours)
  lastHours = hours
  local parties = {}
  for id in game.partiesIt() do parties[#parties + 1] = tostring(id) end
  local world = io.open("%storage%world.txt", "w")
  if world then
    world:write(string.format("hours %.2f\nparties %s\n", hours, table.concat(parties, " ")))
    world:close()
  end
end

function game.OnSave()
  local saves = io.open("%storage%saves.txt", "a")
  if saves then
    saves:write(string.format("saved at hour %.2f\n", lastHours))
    saves:close()
  end
end
