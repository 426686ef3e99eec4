/*
 * Supplies the Lua text that builds the script-side helpers on top of an existing game table,
 * while the C++ part only hands that text out. The chunk needs require, a global _print and the
 * game table in place before it runs, as it uses require and game while loading and its print
 * functions call _print later. Its order matters: the copy helpers come first, then vectors, then
 * rotations made of three vectors, then positions made of a vector and a rotation. Fields missing
 * from game, game.reg, game.gvar and game.script are resolved through metatables that call back
 * into game functions.
 */
#include "lua/lua_prelude.h"

namespace {

// Once game.mt is set, a missing game field reads as a function, never nil, so game.const is
// tested for type "table". game.script caches only numbers, so a failed lookup is asked again.
// printTable clears seen[t] on leaving, so only tables on the current path count as parents. round
// adds a half and floors: 2.5 gives 3, -2.5 gives -2. rotate turns z, x, then y; getRot rebuilds
// yaw and pitch alone and takes roll as the angle between both up vectors, clamping the cosine
// because acos beyond 1 gives NaN. After rotZ(90), f is about (-1, 0, 0) and yaw reads 90.
constexpr std::string_view kLuaPreludeSource = R"LUA(
bit = require("bit")

function tableShallowCopy(t, copyMetatable)
  local copy = {}
  for k, v in pairs(t) do copy[k] = v end
  local mt = getmetatable(t)
  if copyMetatable and type(mt) == "table" then setmetatable(copy, tableShallowCopy(mt)) end
  return copy
end

function tableRecursiveCopy(t, copyMetatables)
  local copy = {}
  for k, v in pairs(t) do
    if type(v) == "table" then copy[k] = tableRecursiveCopy(v, copyMetatables) else copy[k] = v end
  end
  local mt = getmetatable(t)
  if copyMetatables and type(mt) == "table" then setmetatable(copy, tableRecursiveCopy(mt, true)) end
  return copy
end

function print(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) .. "     " end
  _print(table.concat(parts) .. "\n")
end

function printf(format, ...)
  _print(string.format(format, ...))
end

local function shown(v)
  if type(v) == "string" then return "'" .. v .. "'" end
  return tostring(v)
end

function printTable(t, prefix, seen)
  prefix = prefix or ""
  seen = seen or {}
  seen[t] = true
  for k, v in pairs(t) do
    if type(v) == "table" then
      print(string.format("%s[%s] %s = %s{", prefix, type(k), shown(k), tostring(v)))
      if seen[v] then
        print(prefix .. "    #Reference to parent table#")
      else
        printTable(v, prefix .. "    ", seen)
      end
      print(prefix .. "}")
    else
      print(string.format("%s[%s] %s = [%s] %s", prefix, type(k), shown(k), type(v), shown(v)))
    end
  end
  seen[t] = nil
end

function make(t, ...)
  for i = 1, select("#", ...) do
    local k = select(i, ...)
    if not t[k] then t[k] = {} end
    t = t[k]
  end
  return t
end

function starts_with(str, start)
  return str:sub(1, #start) == start
end

function ends_with(str, ending)
  return ending == "" or str:sub(-#ending) == ending
end

function round(num, numDecimalPlaces)
  local mult = 10 ^ (numDecimalPlaces or 0)
  return math.floor(num * mult + 0.5) / mult
end

game.mt = {}
game.mt.__index = function(t, key)
  return function(...) return game.execOperation(key, ...) end
end
setmetatable(game, game.mt)

game.op = {}
if type(game.const) == "table" and type(rawget(game.const, "operations")) == "table" then
  for name in pairs(game.const.operations) do
    if type(name) == "string" and name:sub(1, 4) ~= "val_" then
      local ok, flags = pcall(game.getOperationFlags, name)
      if ok and type(flags) == "number" and bit.band(flags, 1) ~= 0 then
        game.op[name] = function(...) return game.execOperation(name, 0, ...) end
      end
    end
  end
end
game.op.make_default = function()
  for name, f in pairs(game.op) do
    if type(f) == "function" then
      if rawget(game, name) ~= nil then print("WARNING, overwritting game." .. name) end
      rawset(game, name, f)
    end
  end
end
setmetatable(game.op, game.mt)

game.regMt = {
  __index = function(t, key) return game.getReg(rawget(t, "typeId"), key) end,
  __newindex = function(t, key, value) game.setReg(rawget(t, "typeId"), key, value) end,
}
game.gvarMt = {
  __index = function(t, key) return game.getGvar(key) end,
  __newindex = function(t, key, value) game.setGvar(key, value) end,
}
game.reg = setmetatable({typeId = 0}, game.regMt)
game.sreg = setmetatable({typeId = 1}, game.regMt)
game.preg = setmetatable({typeId = 2}, game.regMt)
game.gvar = setmetatable({}, game.gvarMt)

if type(game.const) == "table" then
  game.const.mt = {
    __index = function(t, key)
      for _, v in pairs(t) do
        if type(v) == "table" and rawget(v, key) then return rawget(v, key) end
      end
    end,
  }
  setmetatable(game.const, game.const.mt)
end

game.script = {}
game.script.mt = {
  __index = function(t, k)
    local no = game.getScriptNo(k)
    if type(no) == "number" then
      rawset(t, k, no)
      return no
    end
    return nil
  end,
}
setmetatable(game.script, game.script.mt)

vector3 = {}
vector3.prototype = {x = 0, y = 0, z = 0}
local vproto = vector3.prototype
local vectorKeys = {"x", "y", "z"}
vector3.mt = {
  __index = function(v, k)
    local name = vectorKeys[k]
    if name then return rawget(v, name) or vproto[name] end
    return vproto[k]
  end,
  __newindex = function(v, k, value)
    local name = vectorKeys[k]
    if name then rawset(v, name, value) else rawset(v, k, value) end
  end,
}
local vmt = vector3.mt
local function newVector(x, y, z) return setmetatable({x = x, y = y, z = z}, vmt) end
local function components(a)
  if type(a) == "number" then return a, a, a end
  return a.x, a.y, a.z
end
function vproto.len(self) return math.sqrt(self.x * self.x + self.y * self.y + self.z * self.z) end
function vproto.dist(self, v)
  local dx, dy, dz = self.x - v.x, self.y - v.y, self.z - v.z
  return math.sqrt(dx * dx + dy * dy + dz * dz)
end
function vproto.dot(self, v) return self.x * v.x + self.y * v.y + self.z * v.z end
function vproto.cross(self, v)
  return newVector(self.y * v.z - self.z * v.y, self.z * v.x - self.x * v.z, self.x * v.y - self.y * v.x)
end
function vproto.unit(self)
  local l = self:len()
  return newVector(self.x / l, self.y / l, self.z / l)
end
function vproto.lerp(self, goal, alpha) return self + (goal - self) * alpha end
vmt.__add = function(a, b)
  local ax, ay, az = components(a)
  local bx, by, bz = components(b)
  return newVector(ax + bx, ay + by, az + bz)
end
vmt.__sub = function(a, b)
  local ax, ay, az = components(a)
  local bx, by, bz = components(b)
  return newVector(ax - bx, ay - by, az - bz)
end
vmt.__mul = function(a, b)
  local ax, ay, az = components(a)
  local bx, by, bz = components(b)
  return newVector(ax * bx, ay * by, az * bz)
end
vmt.__div = function(a, b)
  local ax, ay, az = components(a)
  local bx, by, bz = components(b)
  return newVector(ax / bx, ay / by, az / bz)
end
vmt.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end
function vector3.new(obj)
  local v = setmetatable({}, vmt)
  if obj then
    rawset(v, "x", obj.x or obj[1])
    rawset(v, "y", obj.y or obj[2])
    rawset(v, "z", obj.z or obj[3])
  end
  return v
end

game.rotation = {}
game.rotation.prototype = {s = vector3.new{1, 0, 0}, f = vector3.new{0, 1, 0}, u = vector3.new{0, 0, 1}}
local rproto = game.rotation.prototype
game.rotation.mt = {__index = rproto}
local function sinCos(angle)
  local r = math.rad(angle)
  return math.sin(r), math.cos(r)
end
function rproto.rotX(self, angle)
  local n, c = sinCos(angle)
  local f, u = self.f, self.u
  self.f = u * n + f * c
  self.u = u * c - f * n
end
function rproto.rotY(self, angle)
  local n, c = sinCos(angle)
  local s, u = self.s, self.u
  self.s = s * c - u * n
  self.u = s * n + u * c
end
function rproto.rotZ(self, angle)
  local n, c = sinCos(angle)
  local s, f = self.s, self.f
  self.s = f * n + s * c
  self.f = f * c - s * n
end
function rproto.rotate(self, v)
  if v.z then self:rotZ(v.z) end
  if v.x then self:rotX(v.x) end
  if v.y then self:rotY(v.y) end
end
function rproto.getRot(self)
  local f, u = self.f, self.u
  local yaw = -math.deg(math.atan2(f.x, f.y))
  local pitch = math.deg(math.atan2(f.z, math.sqrt(f.x * f.x + f.y * f.y)))
  local r0 = game.rotation.new()
  r0:rotate({z = yaw, x = pitch})
  local u0 = r0.u
  local c = u:dot(u0) / (u:len() * u0:len())
  if c > 1 then c = 1 elseif c < -1 then c = -1 end
  local roll = math.deg(math.acos(c))
  return vector3.new{x = pitch, y = roll, z = yaw}
end
function game.rotation.new(obj)
  local r = obj and tableRecursiveCopy(obj) or {}
  for _, axis in ipairs({"s", "f", "u"}) do
    local given = type(r[axis]) == "table" and r[axis] or {}
    local base = rproto[axis]
    for _, k in ipairs({"x", "y", "z"}) do
      if not given[k] then given[k] = rawget(base, k) end
    end
    r[axis] = vector3.new(given)
  end
  return setmetatable(r, game.rotation.mt)
end

game.pos = {}
game.pos.prototype = {o = vector3.new{0, 0, 0}, rot = game.rotation.new()}
local pproto = game.pos.prototype
game.pos.mt = {__index = pproto}
function pproto.getRot(self) return self.rot:getRot() end
function pproto.rotX(self, a) return self.rot:rotX(a) end
function pproto.rotY(self, a) return self.rot:rotY(a) end
function pproto.rotZ(self, a) return self.rot:rotZ(a) end
function pproto.rotate(self, v) return self.rot:rotate(v) end
local function moveAlong(self, axis, d)
  self.o = self.o + axis * d / axis:len()
end
function pproto.moveX(self, d) moveAlong(self, self.rot.s, d) end
function pproto.moveY(self, d) moveAlong(self, self.rot.f, d) end
function pproto.moveZ(self, d) moveAlong(self, self.rot.u, d) end
function pproto.move(self, v)
  if v.x then self:moveX(v.x) end
  if v.y then self:moveY(v.y) end
  if v.z then self:moveZ(v.z) end
end
function pproto.dist(self, p) return self.o:dist(p.o) end
function pproto.isBehind(self, p) return game.position_is_behind_position(self, p) end
function game.pos.new(obj)
  local p = obj and tableRecursiveCopy(obj) or {}
  p.o = vector3.new(p.o)
  p.rot = game.rotation.new(p.rot)
  return setmetatable(p, game.pos.mt)
end
)LUA";

}  // namespace

std::string_view luaPreludeText() { return kLuaPreludeSource; }
