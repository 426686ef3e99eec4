-- Heartland's Lua start-up: writes what the module system gave the scripts
-- (game.const) and what the Lua folder holds into the storage folder, and
-- makes a folder for reports there.

local out = assert(io.open("%storage%heartland_lua.txt", "w"))

local tableNames = {}
for name in pairs(game.const) do tableNames[#tableNames + 1] = name end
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
out:close()

local ok, message = mkdir("%storage%reports")
if not ok and not lsdir("%storage%reports") then
  print("Heartland: could not make the reports folder: " .. tostring(message))
end
