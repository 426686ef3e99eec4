// Script arrays: create, copy and free them by handle, save and load them as
// ".yotarray" files in the module's storage folder (reached through a walk
// from the storage root with links resolved), read and write elements, push
// and pop, resize, query their shape, sort them and test elements.
//
// A value operand is a number (32 bits) for integer arrays, a text operand
// for text arrays and a position register number for position arrays; a
// destination is operand 1 as an lvalue, or a string or position register.
// Index operands run from the operation's index operand to the last one.
// An array being sorted refuses every change ("array [%i] is being
// sorted"), so a comparator script cannot free or reshape the rows under
// the sort.
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/paths.h"
#include "base/position.h"
#include "base/storage_files.h"
#include "base/text_utils.h"
#include "module/ops/families.h"
#include "module/ops/text_operand.h"
#include "platform/script_memory.h"
#include "script/dispatch.h"
#include "script/extension_context.h"
#include "script/opcodes.h"
#include "script/script_array.h"
#include "script/script_error.h"
#include "script/scripts_table.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// Operand numbers start at 1 and the last one is included. When first lies past operandCount the
// result is empty, which createArray refuses as having no dimensions.
std::vector<int32_t> operandsFrom(const OperationFrame& f, int32_t first) {
  std::vector<int32_t> out;
  for (int32_t k = first; k <= f.operandCount; ++k) out.push_back(f.i(k));
  return out;
}

// add gets the bare pointer while the unique_ptr still owns the array, so an exception there
// deletes it. After release the handle is what leads to it, until opFree.
int32_t registerArray(std::unique_ptr<ScriptArray> array) {
  // The array leaves its owner only once its handle is made.
  const int32_t handle = gExtensionContext.handles.add(gExtensionContext.arrayTag, array.get());
  array.release();
  return handle;
}

// The array of operand k when it may change; null (reported) otherwise.
ScriptArray* changeableArray(const OperationFrame& f, int32_t k) {
  // A null from a bad handle skips the busy test and is returned as it is, so callers need one
  // null test for both refusals.
  ScriptArray* a = checkArrayOperand(f.i(k));
  if (a != nullptr && a->busy) {
    reportScriptError("array [%i] is being sorted", f.i(k));
    return nullptr;
  }
  return a;
}

// Takes the shape asked for, so a refused push or resize names the sizes the array would have had
// and not its present ones.
void reportTooLarge(const std::vector<int32_t>& sizes) {
  reportScriptError("array too large: %s", formatIntsBracketed(sizes).c_str());
}

// The storage file named by text operand k; false (reported) when the name
// is refused. The file is reached through a walk from the storage root with
// links resolved (base/storage_files.h): a name that leads out fails as a
// file that cannot be opened does.
bool arrayFileOperand(const OperationFrame& f, int32_t k, EngineString& fileName) {
  // The name is checked before the extension is added. fileName is appended to, so callers pass an
  // empty one.
  EngineString name;
  if (!readTextOperand(f, k, name) || !checkFilePath(name)) return false;
  fileName.appendFormat("%s.yotarray", name.c_str());
  return true;
}

// Value operands by element type.
bool valueOperand(const OperationFrame& f, int32_t k, int32_t& v) {
  v = f.i(k);
  return true;
}
bool valueOperand(const OperationFrame& f, int32_t k, EngineString& v) {
  return readTextOperand(f, k, v);
}
// Operand k is a register number here. It is checked first because the register table is indexed
// with it directly.
bool valueOperand(const OperationFrame& f, int32_t k, Position& v) {
  if (!checkRegisterId(f.i(k))) return false;
  v = gPositionRegisters[f.i(k)];
  return true;
}

// Destinations (operand 1) by element type: check, then store.
bool destinationReady(const OperationFrame&, const int32_t*) { return true; }
// The pointer is a null tag that picks the overload by element type. Integers take the plain
// function above, since their destination is an lvalue for f.store; texts and positions need a
// valid register number.
template <typename T>
bool destinationReady(const OperationFrame& f, const T*) {
  return checkRegisterId(f.i(1));
}
// The text and position forms index the registers without a check, so destinationReady must have
// accepted operand 1 before either is called.
void storeDestination(const OperationFrame& f, const int32_t& v) { f.store(v); }
void storeDestination(const OperationFrame& f, const EngineString& v) { gStringRegisters[f.i(1)] = v; }
void storeDestination(const OperationFrame& f, const Position& v) { gPositionRegisters[f.i(1)] = v; }

const char* kindWord(const int32_t*) { return "int"; }
const char* kindWord(const EngineString*) { return "string"; }
const char* kindWord(const Position*) { return "position"; }

// Calls fn with the array as its element class.
template <typename Fn>
void withKind(ScriptArray& a, Fn&& fn) {
  // The casts rest on kind() alone. The default can stand for positions because createArray and
  // opLoad let through only kinds from kIntArray to kPositionArray. A return inside fn leaves just
  // the lambda, so callers put no step after withKind that counts on its success.
  switch (a.kind()) {
    case kIntArray:
      fn(static_cast<ScriptIntArray&>(a));
      break;
    case kTextArray:
      fn(static_cast<ScriptStringArray&>(a));
      break;
    default:
      fn(static_cast<ScriptPositionArray&>(a));
      break;
  }
}

// The decltype of an auto& parameter is a reference, which has to be stripped before value_type
// can be named.
template <typename A>
using ElementOf = typename std::remove_reference_t<A>::value_type;

// The script error of an array the script memory account refused, with the
// sizes asked for (formatted as the host's own step).
void reportArrayRefused(const OperationFrame& f) {
  // Must stand before the report: the operand vector and the message take memory too, just after
  // the script account has refused some.
  const UnchargedMemoryScope host;
  reportScriptError("not enough script memory for array: %s", formatIntsBracketed(operandsFrom(f, 3)).c_str());
}

// Operands 3 and up are the sizes, so 4 and 5 there ask for a 4 by 5 array. The checks go from the
// shape's form to its total size, and each refusal stores 0 as the handle.
void createArray(OperationFrame& f) {
  const std::vector<int32_t> sizes = operandsFrom(f, 3);
  if (sizes.empty() || sizes.size() > static_cast<size_t>(kMaxArrayDimensions)) {
    reportScriptError("invalid array dimensions: %s", formatIntsBracketed(sizes).c_str());
    f.store(0);
    return;
  }
  const int32_t kind = f.i(2);
  if (kind < kIntArray || kind > kPositionArray) {
    reportScriptError("invalid array type ID [%i]", kind);
    f.store(0);
    return;
  }
  if (!arraySizesValid(sizes)) {
    f.store(0);
    return;
  }
  // Tested before create, so that an oversized shape is refused without any memory being asked
  // for.
  if (!arraySizesWithinCap(sizes)) {
    reportTooLarge(sizes);
    f.store(0);
    return;
  }
  std::unique_ptr<ScriptArray> array = ScriptArray::create(kind, sizes);
  if (array == nullptr) {
    reportArrayRefused(f);
    f.store(0);
    return;
  }
  f.store(registerArray(std::move(array)));
}

// Refused memory shows in two ways: as a null from ScriptArray::create, handled in createArray, or
// as bad_alloc from an allocation on the way. Both end in the same message and a handle of 0.
void opCreate(OperationFrame& f) {
  try {
    createArray(f);
  } catch (const std::bad_alloc&) {
    reportArrayRefused(f);
    f.store(0);
  }
}

void opFree(OperationFrame& f) {
  ScriptArray* a = changeableArray(f, 1);
  if (a == nullptr) return;
  // The handle is removed before the delete, so that it does not lead to freed memory.
  gExtensionContext.handles.remove(gExtensionContext.arrayTag, f.i(1));
  delete a;
}

void opCopy(OperationFrame& f) {
  // The source is only read, so it may be copied even while it is being sorted.
  ScriptArray* a = checkArrayOperand(f.i(2));
  if (a == nullptr) return;
  std::unique_ptr<ScriptArray> copy = a->copy();
  if (copy == nullptr) reportScriptError("not enough script memory to copy array [%i]", f.i(2));
  // A copy that is not valid gets no handle: the unique_ptr deletes it and the script receives 0.
  f.store(copy != nullptr && copy->isValid() ? registerArray(std::move(copy)) : 0);
}

void opSave(OperationFrame& f) {
  ScriptArray* a = checkArrayOperand(f.i(1));
  if (a == nullptr) return;
  EngineString fileName;
  if (!arrayFileOperand(f, 2, fileName)) return;
  // An array that is not valid stops the test before writeStorageFile, so an earlier file of that
  // name is left alone.
  if (!a->isValid() || !writeStorageFile(fileName, a->fileBytes())) reportScriptError("failed to save array");
}

void opLoad(OperationFrame& f) {
  EngineString fileName;
  if (!arrayFileOperand(f, 2, fileName)) return;
  // The file is read once; its header is probed in the bytes.
  StorageFileBytes file;
  // A reference, so it shows the bytes that readStorageFile puts into file on the next line.
  const std::string& bytes = file.bytes;
  if (!readStorageFile(fileName, file) || !ScriptArray::hasArrayMagic(bytes)) {
    const EngineString path = EngineString::concat(storageFolderPath(), fileName);
    reportScriptError("could not open as array file: %s", path.c_str());
    f.store(0);
    return;
  }
  // The header words are looked at only once the magic has matched: the version at byte 4, the
  // kind at byte 8. Older versions go on to fromFileBytes.
  if (ScriptArray::headerWord(bytes, 4) > static_cast<int64_t>(kArrayFileVersion)) {
    reportScriptError("array file version is newer than the current version");
    f.store(0);
    return;
  }
  // Kept in 64 bits until the range test has passed, so the cast to 32 bits below cannot turn a
  // wild value into a valid kind.
  const int64_t kind = ScriptArray::headerWord(bytes, 8);
  if (kind < kIntArray || kind > kPositionArray) return;
  std::unique_ptr<ScriptArray> array = ScriptArray::fromFileBytes(bytes, static_cast<int32_t>(kind));
  if (array == nullptr || !array->isValid()) {
    reportScriptError("failed to create array from file");
    f.store(0);
    return;
  }
  f.store(registerArray(std::move(array)));
}

void opDeleteFile(OperationFrame& f) {
  EngineString fileName;
  // Only the file goes; arrays in memory that were loaded from it keep their handles and elements.
  if (arrayFileOperand(f, 1, fileName)) removeStorageFile(fileName);
}

void opSet(OperationFrame& f) {
  ScriptArray* a = changeableArray(f, 1);
  if (a == nullptr) return;
  // The array's kind decides how operand 2 is read: the same operand is a number, a text or a
  // position register.
  withKind(*a, [&](auto& array) {
    ElementOf<decltype(array)> value;
    if (!valueOperand(f, 2, value)) return;
    // One index per operand from the third on: operands 3 and 4 holding 1 and 2 give {1, 2}.
    const std::vector<int32_t> index = operandsFrom(f, 3);
    if (!array.set(index, value)) {
      reportScriptError("failed to set index: %s", formatIntsBracketed(index).c_str());
    }
  });
}

void opFill(OperationFrame& f) {
  ScriptArray* a = changeableArray(f, 1);
  if (a == nullptr) return;
  withKind(*a, [&](auto& array) {
    ElementOf<decltype(array)> value;
    // The value is read once before anything is written, so a bad text or register number leaves
    // every element as it was.
    if (!valueOperand(f, 2, value)) return;
    if (!array.fill(value)) reportScriptError("failed to set all values");
  });
}

void opGet(OperationFrame& f) {
  // Reading is allowed during a sort, so a comparator script can look at the elements it is asked
  // to compare.
  ScriptArray* a = checkArrayOperand(f.i(2));
  if (a == nullptr) return;
  withKind(*a, [&](auto& array) {
    using T = ElementOf<decltype(array)>;
    // Checked before the lookup, so a bad register number is reported as such and not as a bad
    // index.
    if (!destinationReady(f, static_cast<const T*>(nullptr))) return;
    const std::vector<int32_t> index = operandsFrom(f, 3);
    if (const T* e = array.elementAt(index)) {
      storeDestination(f, *e);
    } else {
      reportScriptError("failed to get index: %s", formatIntsBracketed(index).c_str());
    }
  });
}

void opPush(OperationFrame& f) {
  ScriptArray* a = changeableArray(f, 1);
  if (a == nullptr) return;
  // The shape after the push, used for the cap tests below. Only the first dimension grows: {3, 4}
  // becomes {4, 4}.
  std::vector<int32_t> grown = a->sizes();
  ++grown[0];
  if (a->isMultiDimensional()) {
    // With several dimensions operand 2 is the handle of another array, which is pushed as one
    // row. Its kind is compared here; any other mismatch is left to pushSubArray's answer.
    ScriptArray* other = checkArrayOperand(f.i(2));
    if (other == nullptr) return;
    if (other->kind() != a->kind()) {
      reportScriptError("incompatible types");
      return;
    }
    if (!arraySizesWithinCap(grown)) {
      reportTooLarge(grown);
      return;
    }
    if (!a->pushSubArray(*other)) {
      reportScriptError("failed to push array [%i] on array [%i]", f.i(2), f.i(1));
    }
    return;
  }
  withKind(*a, [&](auto& array) {
    using T = ElementOf<decltype(array)>;
    // With one dimension operand 2 is a plain value of the element type. It is read before the cap
    // test, so a bad operand is reported first.
    T value;
    if (!valueOperand(f, 2, value)) return;
    if (!arraySizesWithinCap(grown)) {
      reportTooLarge(grown);
      return;
    }
    if (!array.push(value)) {
      reportScriptError("failed to push %s on array [%i]", kindWord(static_cast<const T*>(nullptr)),
                        f.i(1));
    }
  });
}

void opPop(OperationFrame& f) {
  // Operand 1 is the destination, so the array is operand 2, unlike in opPush.
  ScriptArray* a = changeableArray(f, 2);
  if (a == nullptr) return;
  if (a->isMultiDimensional()) {
    // The row comes off as an array of its own and gets a new handle, which the script has to free
    // like any other.
    std::unique_ptr<ScriptArray> row = a->popSubArray();
    if (row == nullptr) {
      reportScriptError("failed to pop array from multidimensional array [%i]", f.i(2));
      return;
    }
    f.store(registerArray(std::move(row)));
    return;
  }
  withKind(*a, [&](auto& array) {
    using T = ElementOf<decltype(array)>;
    // Must come before pop, which takes the element out of the array: with a bad register number
    // found afterwards, the element would be lost.
    if (!destinationReady(f, static_cast<const T*>(nullptr))) return;
    std::optional<T> value = array.pop();
    if (value) {
      storeDestination(f, *value);
    } else {
      reportScriptError("failed to pop %s from array [%i]", kindWord(static_cast<const T*>(nullptr)),
                        f.i(2));
    }
  });
}

void opResize(OperationFrame& f) {
  ScriptArray* a = changeableArray(f, 1);
  if (a == nullptr) return;
  const int32_t d = f.i(2);
  const int32_t n = f.i(3);
  // resized[d] may only be written for a d inside the shape, so other operands skip the cap test
  // and go straight to resizeDimension. For {4, 5}, d = 1 and n = 8 test the shape {4, 8}.
  if (d >= 0 && d < a->dimensionCount() && n >= 1) {
    std::vector<int32_t> resized = a->sizes();
    resized[static_cast<size_t>(d)] = n;
    if (!arraySizesWithinCap(resized)) {
      reportTooLarge(resized);
      return;
    }
  }
  if (!a->resizeDimension(d, n)) reportScriptError("failed to resize array [%i]", f.i(1));
}

void opDimensionSize(OperationFrame& f) {
  if (ScriptArray* a = checkArrayOperand(f.i(2))) f.store(a->dimensionSize(f.i(3)));
}

void opDimensionCount(OperationFrame& f) {
  if (ScriptArray* a = checkArrayOperand(f.i(2))) f.store(a->dimensionCount());
}

// Gives the same numbers that array_create takes as its operand 2.
void opKind(OperationFrame& f) {
  if (ScriptArray* a = checkArrayOperand(f.i(2))) f.store(a->kind());
}

// Operand 2 is a script number or a built-in sort mode, as byScript says, and operands 3 and up go
// to the sort itself. changeableArray also refuses a second sort of the same array started from
// inside its comparator script.
void sortArray(OperationFrame& f, bool byScript) {
  ScriptArray* a = changeableArray(f, 1);
  if (a == nullptr) return;
  SortMode mode;
  if (byScript) {
    // The size of the script table goes along, so that a bad script number is refused before the
    // sort starts.
    if (!mode.init(f.i(2), 0, true, static_cast<int32_t>(gScripts.size()))) {
      reportScriptError("invalid script no");
      return;
    }
  } else {
    // Positions have no built-in order; they can be sorted only through a script.
    if (a->kind() == kPositionArray) {
      reportScriptError("not supported for this type of array");
      return;
    }
    if (!mode.init(f.i(2), a->kind() == kIntArray ? 1 : 3, false, 0)) {
      reportScriptError("invalid sort mode");
      return;
    }
  }
  if (!a->sort(operandsFrom(f, 3), mode)) reportScriptError("failed to sort array");
}

void opSort(OperationFrame& f) { sortArray(f, false); }
void opSortByScript(OperationFrame& f) { sortArray(f, true); }

// -1, 0 or 1 as the element compares with the operand; none when the
// comparison cannot be made (reported).
std::optional<int> compareElement(const OperationFrame& f, ScriptIntArray& a) {
  const std::vector<int32_t> index = operandsFrom(f, 3);
  const int32_t* e = a.elementAt(index);
  if (e == nullptr) {
    reportScriptError("failed to get index: %s", formatIntsBracketed(index).c_str());
    return std::nullopt;
  }
  const int32_t v = f.i(2);
  // Compared twice instead of subtracted, because a difference can overflow: -2147483648 minus 1
  // does not fit in 32 bits.
  return *e < v ? -1 : *e > v ? 1 : 0;
}

std::optional<int> compareElement(const OperationFrame& f, ScriptStringArray& a) {
  EngineString v;
  if (!readTextOperand(f, 2, v)) return std::nullopt;
  const std::vector<int32_t> index = operandsFrom(f, 3);
  const EngineString* e = a.elementAt(index);
  if (e == nullptr) {
    reportScriptError("failed to get index: %s", formatIntsBracketed(index).c_str());
    return std::nullopt;
  }
  const std::string_view x = e->view();
  const std::string_view y = v.view();
  // Bytes are compared as unsigned, so those from 128 up come after the ASCII letters even where
  // char is signed. Case counts: "Zoo" comes before "apple", since Z is 90 and a is 97.
  for (size_t k = 0; k < x.size() && k < y.size(); ++k) {
    const auto cx = static_cast<unsigned char>(x[k]);
    const auto cy = static_cast<unsigned char>(y[k]);
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  // Reached when one text begins with the other or both are equal; the shorter comes first, so
  // "ab" against "abc" gives -1.
  return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

// The element tests; every failure makes the condition false.
template <typename Holds>
void testElement(OperationFrame& f, bool positionsAllowed, bool negate, Holds holds) {
  // Set first, so that each early return leaves it false. This holds for array_neq too: a test
  // that cannot be made does not count as unequal.
  f.condition = false;
  ScriptArray* a = checkArrayOperand(f.i(1));
  if (a == nullptr) return;
  if (a->kind() == kPositionArray) {
    if (!positionsAllowed) {
      reportScriptError("invalid operation for pos array");
      return;
    }
    if (!checkRegisterId(f.i(2))) return;
    const std::vector<int32_t> index = operandsFrom(f, 3);
    const Position* e = static_cast<ScriptPositionArray*>(a)->elementAt(index);
    if (e == nullptr) {
      reportScriptError("failed to get index: %s", formatIntsBracketed(index).c_str());
      return;
    }
    // Working copies: orthonormalizing in place would change the stored element and the script's
    // register.
    Position x = *e;
    Position y = gPositionRegisters[f.i(2)];
    x.rot.orthonormalize();
    y.rot.orthonormalize();
    // negate turns the answer round: false keeps equals as it is, true makes the condition hold
    // when the positions differ. holds plays no part for positions.
    f.condition = x.equals(y) != negate;
    return;
  }
  std::optional<int> order = a->kind() == kIntArray
                                 ? compareElement(f, *static_cast<ScriptIntArray*>(a))
                                 : compareElement(f, *static_cast<ScriptStringArray*>(a));
  // Without an order the comparison failed and was reported, and the condition stays false.
  if (order) f.condition = holds(*order);
}

// The flag serves positions and the lambda serves numbers and texts, so in this function and the
// next the two have to express the same test.
void opEq(OperationFrame& f) {
  testElement(f, true, false, [](int c) { return c == 0; });
}
void opNeq(OperationFrame& f) {
  testElement(f, true, true, [](int c) { return c != 0; });
}
// The four ordering tests refuse position arrays, because testElement can only tell whether two
// positions are equal, not which comes first.
void opGt(OperationFrame& f) {
  testElement(f, false, false, [](int c) { return c > 0; });
}
void opGe(OperationFrame& f) {
  testElement(f, false, false, [](int c) { return c >= 0; });
}
void opLt(OperationFrame& f) {
  testElement(f, false, false, [](int c) { return c < 0; });
}
void opLe(OperationFrame& f) {
  testElement(f, false, false, [](int c) { return c <= 0; });
}

// Ties each opcode to its handler. A new array operation needs a row here, since
// installArrayOperations installs just what this table holds.
constexpr OperationRow kArraysRows[] = {
    {op::array_create, opCreate},
    {op::array_free, opFree},
    {op::array_copy, opCopy},
    {op::array_save_file, opSave},
    {op::array_load_file, opLoad},
    {op::array_delete_file, opDeleteFile},
    {op::array_set_val, opSet},
    {op::array_set_val_all, opFill},
    {op::array_get_val, opGet},
    {op::array_push, opPush},
    {op::array_pop, opPop},
    {op::array_resize_dim, opResize},
    {op::array_get_dim_size, opDimensionSize},
    {op::array_get_dim, opDimensionCount},
    {op::array_get_type, opKind},
    {op::array_sort, opSort},
    {op::array_sort_custom, opSortByScript},
    {op::array_eq, opEq},
    {op::array_neq, opNeq},
    {op::array_gt, opGt},
    {op::array_ge, opGe},
    {op::array_lt, opLt},
    {op::array_le, opLe},
};

}  // namespace

void installArrayOperations() { installOperationFamily("script arrays", kArraysRows); }
