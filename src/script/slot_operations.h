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

template <SlotLookup Find, SlotWidth Width = SlotWidth::k64>
void opSetRecordSlot(OperationFrame& f) {
  SlotVector* slots = Find(f.i(1));
  if (slots == nullptr || !isSlotIndexInRange(f.i(2))) return;
  if (!slots->set(f.i(2), Width == SlotWidth::k32 ? static_cast<int64_t>(f.i(3)) : f.x(3))) {
    reportScriptError("not enough script memory for slot %d", f.i(2));
  }
}

template <SlotLookup Find>
void opGetRecordSlot(OperationFrame& f) {
  const SlotVector* slots = Find(f.i(2));
  f.store(slots != nullptr && isSlotIndexInRange(f.i(3)) ? slots->get(f.i(3)) : 0);
}

template <SlotLookup Find>
void opRecordSlotEqual(OperationFrame& f) {
  const SlotVector* slots = Find(f.i(1));
  f.condition = slots != nullptr && isSlotIndexInRange(f.i(2)) && slots->get(f.i(2)) == f.x(3);
}

template <SlotLookup Find>
void opRecordSlotAtLeast(OperationFrame& f) {
  const SlotVector* slots = Find(f.i(1));
  f.condition = slots != nullptr && isSlotIndexInRange(f.i(2)) && slots->get(f.i(2)) >= f.x(3);
}

template <SlotLookup Find>
void opRecordSlotAbove(OperationFrame& f) {
  const SlotVector* slots = Find(f.i(1));
  f.condition = slots != nullptr && isSlotIndexInRange(f.i(2)) && slots->get(f.i(2)) > f.x(3);
}
