// Integer arithmetic, shifts and random numbers. 64-bit results wrap modulo
// 2^64 and 32-bit ones modulo 2^32: every computation goes through unsigned
// arithmetic, so no input is undefined behaviour and none traps (the most
// negative value divided by -1 gives itself, its remainder by -1 is 0).
// Random numbers are draws of the process generator (platform::cRand); a
// range of one value or less draws nothing.
#include <cstdint>
#include <utility>

#include "platform/process.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/validators.h"

namespace {

// What a division by zero stores before it reports.
constexpr int64_t kDivisionByZeroValue = 40000000;

int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }
uint64_t bits(int64_t v) { return static_cast<uint64_t>(v); }
int32_t wrap32(uint32_t v) { return static_cast<int32_t>(v); }

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - bits(v) : bits(v); }

// The quotient truncated towards zero, through the magnitudes.
int64_t quotient(int64_t a, int64_t b) {
  const uint64_t q = magnitude(a) / magnitude(b);
  return (a < 0) != (b < 0) ? wrap(0 - q) : wrap(q);
}
// The remainder of the truncating division; its sign is the dividend's.
int64_t remainder(int64_t a, int64_t b) {
  const uint64_t r = magnitude(a) % magnitude(b);
  return a < 0 ? wrap(0 - r) : wrap(r);
}

// One draw below n; no draw (and 0) when n <= 1.
int32_t drawBelow(int32_t n) { return n > 1 ? platform::cRand() % n : 0; }

template <typename Frame>
void divide(Frame& f, int64_t a, int64_t b) {
  if (b == 0) {
    f.store(kDivisionByZeroValue);
    reportScriptError("Division by zero");
    return;
  }
  f.store(quotient(a, b));
}
template <typename Frame>
void modulo(Frame& f, int64_t a, int64_t b) {
  if (b == 0) {
    reportScriptError("Modulo by zero");
    return;
  }
  f.store(remainder(a, b));
}

// val_lshift: the count is i2 as an unsigned 32-bit number; 64 and more
// shift everything out.
void opShiftLeft(OperationFrame& f) {
  const uint32_t c = static_cast<uint32_t>(f.i(2));
  f.store(c >= 64 ? 0 : wrap(bits(f.x(1)) << c));
}
// val_rshift: arithmetic; the count is the low 8 bits of i2, and 64..255
// leave only the sign.
void opShiftRight(OperationFrame& f) {
  const uint32_t c = static_cast<uint32_t>(f.i(2)) & 0xFFu;
  const int64_t x = f.x(1);
  f.store(c >= 64 ? (x < 0 ? -1 : 0) : x >> c);
}

// The operations that module scripts run most are written once for both
// frames (script/dispatch.h): the handler and the direct form.
template <typename Frame>
void opAdd(Frame& f) { f.store(wrap(bits(f.x(1)) + bits(f.x(2)))); }
template <typename Frame>
void opSub(Frame& f) { f.store(wrap(bits(f.x(1)) - bits(f.x(2)))); }
template <typename Frame>
void opMul(Frame& f) { f.store(wrap(bits(f.x(1)) * bits(f.x(2)))); }
template <typename Frame>
void opDiv(Frame& f) { divide(f, f.x(1), f.x(2)); }
template <typename Frame>
void opMod(Frame& f) { modulo(f, f.x(1), f.x(2)); }

// 32-bit minimum, maximum and clamp on the low words.
void opMin(OperationFrame& f) { f.store(f.i(2) < f.i(1) ? f.i(2) : f.i(1)); }
void opMax(OperationFrame& f) { f.store(f.i(2) > f.i(1) ? f.i(2) : f.i(1)); }
// val_clamp: the lower bound is tested first; the upper bound is excluded.
template <typename Frame>
void opClamp(Frame& f) {
  const int32_t v = f.i(1);
  const int32_t lo = f.i(2);
  const int32_t hi = f.i(3);
  if (v < lo) {
    f.store(lo);
  } else if (v >= hi) {
    f.store(wrap32(static_cast<uint32_t>(hi) - 1u));
  } else {
    f.store(v);
  }
}
// val_abs: the most negative value stays as it is.
void opAbs(OperationFrame& f) { f.store(wrap(magnitude(f.x(1)))); }

void opOr(OperationFrame& f) { f.store(f.x(1) | f.x(2)); }
void opAnd(OperationFrame& f) { f.store(f.x(1) & f.x(2)); }
void opStoreOr(OperationFrame& f) { f.store(f.x(2) | f.x(3)); }
void opStoreAnd(OperationFrame& f) { f.store(f.x(2) & f.x(3)); }
void opStoreMod(OperationFrame& f) { modulo(f, f.x(2), f.x(3)); }
void opStoreAdd(OperationFrame& f) { f.store(wrap(bits(f.x(2)) + bits(f.x(3)))); }
void opStoreSub(OperationFrame& f) { f.store(wrap(bits(f.x(2)) - bits(f.x(3)))); }
void opStoreMul(OperationFrame& f) { f.store(wrap(bits(f.x(2)) * bits(f.x(3)))); }
void opStoreDiv(OperationFrame& f) { divide(f, f.x(2), f.x(3)); }
template <typename Frame>
void opAssign(Frame& f) { f.store(f.x(2)); }

// shuffle_range: a forward Fisher-Yates pass over registers i1 .. i2 - 1.
// Both ends must be register numbers, so 126 is the last register that can
// take part.
void opShuffleRange(OperationFrame& f) {
  const int32_t first = f.i(1);
  const int32_t end = f.i(2);
  if (!checkRegisterId(first) || !checkRegisterId(end)) return;
  for (int32_t k = first; k < end; ++k) {
    const int32_t j = k + drawBelow(end - k);
    std::swap(gRegisters[k], gRegisters[j]);
  }
}

// store_random: a draw below i2.
void opStoreRandom(OperationFrame& f) { f.store(drawBelow(f.i(2))); }

// store_random_in_range: i2 .. i3 - 1, in 32-bit arithmetic.
void opStoreRandomInRange(OperationFrame& f) {
  const uint32_t lo = static_cast<uint32_t>(f.i(2));
  const int32_t n = wrap32(static_cast<uint32_t>(f.i(3)) - lo);
  f.store(wrap32(lo + static_cast<uint32_t>(drawBelow(n))));
}

constexpr OperationRow kArithmeticRows[] = {
    {op::no_effect_2000, operationDoesNothing},
    {op::no_effect_2003, operationDoesNothing},
    {op::no_effect_2004, operationDoesNothing},
    {op::no_effect_2031, operationDoesNothing},
    {op::no_effect_2032, operationDoesNothing},
    {op::no_effect_2040, operationDoesNothing},
    {op::no_effect_2041, operationDoesNothing},
    {op::no_effect_2042, operationDoesNothing},
    {op::no_effect_2043, operationDoesNothing},
    {op::no_effect_2044, operationDoesNothing},
    {op::no_effect_2045, operationDoesNothing},
    {op::no_effect_2046, operationDoesNothing},
    {op::no_effect_2047, operationDoesNothing},
    {op::no_effect_2048, operationDoesNothing},
    {op::no_effect_2049, operationDoesNothing},
    {op::no_effect_2050, operationDoesNothing},
    {op::no_effect_2051, operationDoesNothing},
    {op::no_effect_2052, operationDoesNothing},
    {op::no_effect_2053, operationDoesNothing},
    {op::no_effect_2055, operationDoesNothing},
    {op::no_effect_2056, operationDoesNothing},
    {op::no_effect_2057, operationDoesNothing},
    {op::no_effect_2058, operationDoesNothing},
    {op::no_effect_2060, operationDoesNothing},
    {op::val_lshift, opShiftLeft},
    {op::val_rshift, opShiftRight},
    {op::val_add, opAdd<OperationFrame>},
    {op::val_sub, opSub<OperationFrame>},
    {op::val_mul, opMul<OperationFrame>},
    {op::val_div, opDiv<OperationFrame>},
    {op::val_mod, opMod<OperationFrame>},
    {op::val_min, opMin},
    {op::val_max, opMax},
    {op::val_clamp, opClamp<OperationFrame>},
    {op::val_abs, opAbs},
    {op::val_or, opOr},
    {op::val_and, opAnd},
    {op::store_or, opStoreOr},
    {op::store_and, opStoreAnd},
    {op::store_mod, opStoreMod},
    {op::store_add, opStoreAdd},
    {op::store_sub, opStoreSub},
    {op::store_mul, opStoreMul},
    {op::store_div, opStoreDiv},
    {op::assign, opAssign<OperationFrame>},
    {op::shuffle_range, opShuffleRange},
    {op::store_random, opStoreRandom},
    {op::store_random_in_range, opStoreRandomInRange},
    {op::no_effect_2386, operationDoesNothing},
    {op::no_effect_2387, operationDoesNothing},
    {op::no_effect_2388, operationDoesNothing},
    {op::no_effect_2393, operationDoesNothing},
    {op::no_effect_2394, operationDoesNothing},
    {op::no_effect_2395, operationDoesNothing},
    {op::no_effect_2396, operationDoesNothing},
    {op::no_effect_2400, operationDoesNothing},
    {op::no_effect_2401, operationDoesNothing},
    {op::no_effect_2402, operationDoesNothing},
    {op::no_effect_2403, operationDoesNothing},
    {op::no_effect_2610, operationDoesNothing},
    {op::no_effect_2611, operationDoesNothing},
    {op::no_effect_2612, operationDoesNothing},
    {op::no_effect_2615, operationDoesNothing},
    {op::no_effect_2616, operationDoesNothing},
    {op::no_effect_2617, operationDoesNothing},
};

// The shaped forms of the operations module scripts run most.
constexpr auto kAddShapes = shapedForms([](auto& f) { opAdd(f); });
constexpr auto kSubShapes = shapedForms([](auto& f) { opSub(f); });
constexpr auto kMulShapes = shapedForms([](auto& f) { opMul(f); });
constexpr auto kModShapes = shapedForms([](auto& f) { opMod(f); });
constexpr auto kClampShapes = shapedForms([](auto& f) { opClamp(f); });
constexpr auto kAssignShapes = shapedForms([](auto& f) { opAssign(f); });

constexpr DirectRow kArithmeticDirectForms[] = {
    {op::val_add, directForm<opAdd<DirectFrame>>, 2, nullptr, false, kAddShapes.data()},
    {op::val_sub, directForm<opSub<DirectFrame>>, 2, nullptr, false, kSubShapes.data()},
    {op::val_mul, directForm<opMul<DirectFrame>>, 2, nullptr, false, kMulShapes.data()},
    {op::val_div, directForm<opDiv<DirectFrame>>, 2},
    {op::val_mod, directForm<opMod<DirectFrame>>, 2, nullptr, false, kModShapes.data()},
    {op::val_clamp, directForm<opClamp<DirectFrame>>, 3, nullptr, false, kClampShapes.data()},
    {op::assign, directForm<opAssign<DirectFrame>>, 2, nullptr, false, kAssignShapes.data()},
};

}  // namespace

void installArithmeticOperations() {
  installOperationFamily("integer arithmetic", kArithmeticRows);
  installDirectForms(kArithmeticDirectForms);
}
