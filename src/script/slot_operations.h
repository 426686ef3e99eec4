// The four operations over one record kind's script slots, shared by the
// record kinds of every layer: set (operands: record id, slot, value), get
// (lvalue, record id, slot), equal, at least and above (record id, slot,
// value).
//
// Find(id) checks the record id (reporting the kind's own script error, or
// none where the kind refuses silently) and returns the record's slots, or
// nullptr when the id is refused. A slot outside 0..SlotVector::kMaxSlots - 1
// is refused without a message: a set then writes nothing, a get stores 0,
// and equal and at least fail (as they do on a refused id). A set whose
// growth the script memory account refuses is a script error.
#pragma once

#include <array>
#include <cstdint>

#include "script/dispatch.h"
#include "script/script_error.h"
#include "script/slot_vector.h"

using SlotLookup = SlotVector* (*)(int32_t id);

// Kinds whose set keeps only the low 32 bits of the value, sign-extended.
enum class SlotWidth { k64, k32 };

inline bool isSlotIndexInRange(int32_t slot) {
  return static_cast<uint32_t>(slot) < static_cast<uint32_t>(SlotVector::kMaxSlots);
}

// Each operation is written once for every frame (the runner's frame and
// the direct forms, see script/dispatch.h); recordSlotDirectRows gives a
// kind's rows of direct forms.
template <SlotLookup Find, SlotWidth Width = SlotWidth::k64, typename Frame = OperationFrame>
void opSetRecordSlot(Frame& f) {
  SlotVector* slots = Find(f.i(1));
  if (slots == nullptr || !isSlotIndexInRange(f.i(2))) return;
  if (!slots->set(f.i(2), Width == SlotWidth::k32 ? static_cast<int64_t>(f.i(3)) : f.x(3))) {
    reportScriptError("not enough script memory for slot %d", f.i(2));
  }
}

template <SlotLookup Find, typename Frame = OperationFrame>
void opGetRecordSlot(Frame& f) {
  const SlotVector* slots = Find(f.i(2));
  f.store(slots != nullptr && isSlotIndexInRange(f.i(3)) ? slots->get(f.i(3)) : 0);
}

// The direct forms of set and get where the kind has a Peek: the record's
// slots when the id is one Find accepts, else nullptr, without a report.
// With the record found and (for set) the slot within the vector's size,
// the operation is a store or a read; every other case runs the operation
// above, out of line.
// The operation in a frame of its own, out of line: the form that calls it
// keeps no frame in memory for it.
template <typename Frame, void (*Operation)(Frame&)>
[[gnu::noinline]] bool slowRecordSlotForm(const int64_t* operands, int64_t* locals) {
  Frame frame{operands, locals};
  Operation(frame);
  return frame.condition;
}

template <SlotLookup Find, SlotLookup Peek, SlotWidth Width, typename Frame>
void opSetRecordSlotPeeked(Frame& f) {
  SlotVector* slots = Peek(f.i(1));
  const int32_t slot = f.i(2);
  if (slots != nullptr && static_cast<uint32_t>(slot) < static_cast<uint32_t>(slots->size())) [[likely]] {
    slots->set(slot, Width == SlotWidth::k32 ? static_cast<int64_t>(f.i(3)) : f.x(3));
    return;
  }
  f.condition = slowRecordSlotForm<Frame, opSetRecordSlot<Find, Width, Frame>>(f.operands, f.locals);
}

template <SlotLookup Find, SlotLookup Peek, typename Frame>
void opGetRecordSlotPeeked(Frame& f) {
  // get answers 0 for a slot at or beyond the size, as for one out of range.
  if (const SlotVector* slots = Peek(f.i(2))) [[likely]] {
    f.store(slots->get(f.i(3)));
    return;
  }
  f.condition = slowRecordSlotForm<Frame, opGetRecordSlot<Find, Frame>>(f.operands, f.locals);
}

template <SlotLookup Find, typename Frame = OperationFrame>
void opRecordSlotEqual(Frame& f) {
  const SlotVector* slots = Find(f.i(1));
  f.condition = slots != nullptr && isSlotIndexInRange(f.i(2)) && slots->get(f.i(2)) == f.x(3);
}

template <SlotLookup Find, typename Frame = OperationFrame>
void opRecordSlotAtLeast(Frame& f) {
  const SlotVector* slots = Find(f.i(1));
  f.condition = slots != nullptr && isSlotIndexInRange(f.i(2)) && slots->get(f.i(2)) >= f.x(3);
}

template <SlotLookup Find, typename Frame = OperationFrame>
void opRecordSlotAbove(Frame& f) {
  const SlotVector* slots = Find(f.i(1));
  f.condition = slots != nullptr && isSlotIndexInRange(f.i(2)) && slots->get(f.i(2)) > f.x(3);
}

// The shaped forms of one kind's set and get (the operations scripts run
// most: a record and a slot named by number or from a register or local).
template <SlotLookup Find, SlotLookup Peek, SlotWidth Width>
inline constexpr auto kSetRecordSlotShapes =
    shapedForms([](auto& f) { opSetRecordSlotPeeked<Find, Peek, Width>(f); });
template <SlotLookup Find, SlotLookup Peek>
inline constexpr auto kGetRecordSlotShapes = shapedForms([](auto& f) { opGetRecordSlotPeeked<Find, Peek>(f); });

// The direct forms of one kind's five slot operations, by their opcodes: set
// and get with their shaped forms (get only stores into operand 1, a
// register or a local its shape goes straight to), the three tests with
// their direct forms. Peek as above.
template <SlotLookup Find, SlotLookup Peek, SlotWidth Width = SlotWidth::k64>
constexpr std::array<DirectRow, 5> recordSlotDirectRows(int32_t set, int32_t get, int32_t equal, int32_t atLeast,
                                                        int32_t above) {
  return {{
      {set, directForm<opSetRecordSlotPeeked<Find, Peek, Width, DirectFrame>>, 3, nullptr, false,
       kSetRecordSlotShapes<Find, Peek, Width>.data()},
      {get, directForm<opGetRecordSlotPeeked<Find, Peek, DirectFrame>>, 3, nullptr, true,
       kGetRecordSlotShapes<Find, Peek>.data()},
      {equal, directForm<opRecordSlotEqual<Find, DirectFrame>>, 3},
      {atLeast, directForm<opRecordSlotAtLeast<Find, DirectFrame>>, 3},
      {above, directForm<opRecordSlotAbove<Find, DirectFrame>>, 3},
  }};
}
