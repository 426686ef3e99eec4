// The ScriptArray tree: construction, element access, growing and
// shrinking, copies, and the file form.
#include "script/script_array.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "script/extension_context.h"
#include "script/script_array_elements.h"
#include "script/script_error.h"

using script_array_detail::appendU32;
using script_array_detail::Element;
using script_array_detail::readU32;

namespace {

constexpr char kMagic[4] = {'A', 'T', 'O', 'Y'};
// What an array object and its handle's place are charged besides the tree.
constexpr size_t kArrayObjectBytes = 128;
constexpr size_t kHeaderBytes = 16;

// The element count of the sizes, or -1 past the cap (no overflow: the
// product stops growing as soon as it passes the cap).
int64_t elementCount(const std::vector<int32_t>& sizes) {
  int64_t product = 1;
  for (int32_t s : sizes) {
    if (s < 0) return -1;
    product *= s;
    if (product > kMaxArrayElements) return -1;
  }
  return product;
}

}  // namespace

bool arraySizesValid(const std::vector<int32_t>& sizes) {
  if (sizes.empty() || sizes[0] < 0) return false;
  for (size_t d = 1; d < sizes.size(); ++d) {
    if (sizes[d] < 1) return false;
  }
  return true;
}

bool arraySizesWithinCap(const std::vector<int32_t>& sizes) {
  // An empty first dimension holds nothing, but growing it must still fit:
  // one row of the later dimensions must lie within the cap.
  std::vector<int32_t> atLeastOneRow = sizes;
  if (!atLeastOneRow.empty() && atLeastOneRow[0] == 0) atLeastOneRow[0] = 1;
  return elementCount(atLeastOneRow) >= 0;
}

bool SortMode::init(int32_t number, int32_t maxMode, bool byScript, int32_t scriptCount) {
  if (byScript) {
    if (number < 0 || number >= scriptCount) return false;
    script = number;
    return true;
  }
  script = -1;
  if (number < 0 || number > maxMode) return false;
  descending = (number & 1) != 0;
  noCase = (number & 2) != 0;
  return true;
}

int32_t ScriptArray::dimensionSize(int32_t d) const {
  return d >= 0 && d < dimensionCount() ? sizes_[static_cast<size_t>(d)] : -1;
}

namespace {

template <typename T>
size_t defaultTreeBytes(const std::vector<int32_t>& sizes, size_t depth);

}  // namespace

std::unique_ptr<ScriptArray> ScriptArray::create(int32_t kind, const std::vector<int32_t>& sizes) {
  if (!arraySizesValid(sizes) || !arraySizesWithinCap(sizes)) return nullptr;
  // The tree is charged before it is built.
  const auto createOf = [&](auto* type) -> std::unique_ptr<ScriptArray> {
    using T = std::remove_pointer_t<decltype(type)>;
    ScriptMemoryCharge charge;
    if (!charge.add(kArrayObjectBytes + defaultTreeBytes<T>(sizes, 0))) return nullptr;
    return std::unique_ptr<ScriptArray>(new ScriptArrayOf<T>(kind, sizes, std::move(charge)));
  };
  switch (kind) {
    case kIntArray:
      return createOf(static_cast<int32_t*>(nullptr));
    case kTextArray:
      return createOf(static_cast<EngineString*>(nullptr));
    case kPositionArray:
      return createOf(static_cast<Position*>(nullptr));
    default:
      return nullptr;
  }
}

std::unique_ptr<ScriptArray> ScriptArray::fromFileBytes(std::string_view bytes,
                                                        int32_t expectedKind) {
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, 4) != 0) return nullptr;
  const uint32_t version = readU32(bytes.data() + 4);
  const auto kind = static_cast<int32_t>(readU32(bytes.data() + 8));
  const auto k = static_cast<int32_t>(readU32(bytes.data() + 12));
  if (version > kArrayFileVersion || kind != expectedKind) return nullptr;
  if (k < 1 || k > kMaxArrayDimensions) return nullptr;
  bytes.remove_prefix(kHeaderBytes);
  if (bytes.size() < 4 * static_cast<size_t>(k)) return nullptr;
  std::vector<int32_t> sizes;
  for (int32_t d = 0; d < k; ++d) sizes.push_back(static_cast<int32_t>(readU32(bytes.data() + 4 * d)));
  bytes.remove_prefix(4 * static_cast<size_t>(k));
  if (!arraySizesValid(sizes) || !arraySizesWithinCap(sizes)) return nullptr;
  // Every record takes at least its 4-byte length: a file too short for its
  // element count is refused before the tree is built.
  if (static_cast<uint64_t>(elementCount(sizes)) * 4 > bytes.size()) return nullptr;
  std::unique_ptr<ScriptArray> array = create(kind, sizes);
  if (array == nullptr) return nullptr;
  bool ok = false;
  switch (kind) {
    case kIntArray:
      ok = static_cast<ScriptIntArray&>(*array).readElements(bytes);
      break;
    case kTextArray:
      ok = static_cast<ScriptStringArray&>(*array).readElements(bytes);
      break;
    default:
      ok = static_cast<ScriptPositionArray&>(*array).readElements(bytes);
      break;
  }
  return ok ? std::move(array) : nullptr;
}

bool ScriptArray::hasArrayMagic(std::string_view bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), kMagic, 4) == 0;
}

// The 32-bit word at offset, -1 when the bytes do not reach that far.
int64_t ScriptArray::headerWord(std::string_view bytes, size_t offset) {
  if (bytes.size() < offset + 4) return -1;
  return readU32(bytes.data() + offset);
}

// ScriptArrayOf<T>

namespace {

template <typename T>
using NodeOf = typename ScriptArrayOf<T>::Node;
template <typename T>
using NodePtr = std::unique_ptr<NodeOf<T>>;

// The text block an element holds besides its own bytes.
size_t elementHeapBytes(const int32_t&) { return 0; }
size_t elementHeapBytes(const Position&) { return 0; }
size_t elementHeapBytes(const EngineString& text) { return textHeapBytes(text); }

// What a default subtree for the sizes from dimension depth on costs, built
// as buildNode builds it (each vector exactly its size).
template <typename T>
size_t defaultTreeBytes(const std::vector<int32_t>& sizes, size_t depth) {
  const auto n = static_cast<size_t>(sizes[depth]);
  if (depth + 1 == sizes.size()) return sizeof(NodeOf<T>) + n * sizeof(T);
  return sizeof(NodeOf<T>) + n * (sizeof(NodePtr<T>) + defaultTreeBytes<T>(sizes, depth + 1));
}

// What a subtree costs: its nodes, the room of their vectors and the
// elements' text blocks.
template <typename T>
size_t nodeBytes(const NodeOf<T>& node) {
  size_t bytes = sizeof(NodeOf<T>) + node.elements.capacity() * sizeof(T) + node.rows.capacity() * sizeof(NodePtr<T>);
  if constexpr (std::is_same_v<T, EngineString>) {
    for (const T& e : node.elements) bytes += textHeapBytes(e);
  }
  for (const auto& row : node.rows) bytes += nodeBytes<T>(*row);
  return bytes;
}

// element = value with the growth of its text block charged; false,
// unchanged, when refused.
template <typename T>
bool chargedAssign(ScriptMemoryCharge& charge, T& element, const T& value) {
  if constexpr (std::is_same_v<T, EngineString>) {
    return chargedTextCopy(charge, element, value);
  } else {
    element = value;
    return true;
  }
}

// Room for at least want elements in v, the new room charged first.
template <typename V>
bool chargedReserve(ScriptMemoryCharge& charge, V& v, size_t want) {
  if (want <= v.capacity()) return true;
  if (!charge.add((want - v.capacity()) * sizeof(typename V::value_type))) return false;
  v.reserve(want);
  return true;
}

// The room a vector that is full takes for one more: half as much again.
size_t grownRoom(size_t capacity) { return capacity + capacity / 2 + 4; }

// A subtree of default elements for the sizes from dimension depth on.
template <typename T>
std::unique_ptr<NodeOf<T>> buildNode(const std::vector<int32_t>& sizes, size_t depth) {
  auto node = std::make_unique<NodeOf<T>>();
  const auto n = static_cast<size_t>(sizes[depth]);
  if (depth + 1 == sizes.size()) {
    node->elements.assign(n, Element<T>::make());
  } else {
    node->rows.reserve(n);
    for (size_t i = 0; i < n; ++i) node->rows.push_back(buildNode<T>(sizes, depth + 1));
  }
  return node;
}

template <typename T>
std::unique_ptr<NodeOf<T>> copyNode(const NodeOf<T>& node) {
  auto out = std::make_unique<NodeOf<T>>();
  out->elements = node.elements;
  out->rows.reserve(node.rows.size());
  for (const auto& row : node.rows) out->rows.push_back(copyNode<T>(*row));
  return out;
}

// What resizing every node of dimension target to n entries adds: the room
// its vectors take past what they have, and the new subtrees.
template <typename T>
size_t resizeGrowth(const NodeOf<T>& node, size_t depth, size_t target, const std::vector<int32_t>& sizes,
                    size_t n) {
  if (depth == target) {
    if (depth + 1 == sizes.size()) {
      return n > node.elements.capacity() ? (n - node.elements.capacity()) * sizeof(T) : 0;
    }
    size_t bytes = n > node.rows.capacity() ? (n - node.rows.capacity()) * sizeof(NodePtr<T>) : 0;
    if (n > node.rows.size()) bytes += (n - node.rows.size()) * defaultTreeBytes<T>(sizes, depth + 1);
    return bytes;
  }
  size_t bytes = 0;
  for (const auto& row : node.rows) bytes += resizeGrowth<T>(*row, depth + 1, target, sizes, n);
  return bytes;
}

// Resizes as resizeGrowth counted (each vector grown to exactly n); what
// the removed entries held is given back to charge.
template <typename T>
void resizeAt(NodeOf<T>& node, size_t depth, size_t target, const std::vector<int32_t>& sizes, size_t n,
              ScriptMemoryCharge& charge) {
  const bool last = depth + 1 == sizes.size();
  if (depth == target) {
    if (last) {
      for (size_t i = n; i < node.elements.size(); ++i) charge.give(elementHeapBytes(node.elements[i]));
      if (n > node.elements.capacity()) node.elements.reserve(n);
      node.elements.resize(n, Element<T>::make());
    } else {
      for (size_t i = n; i < node.rows.size(); ++i) charge.give(nodeBytes<T>(*node.rows[i]) );
      node.rows.resize(std::min(node.rows.size(), n));
      if (n > node.rows.capacity()) node.rows.reserve(n);
      while (node.rows.size() < n) node.rows.push_back(buildNode<T>(sizes, depth + 1));
    }
    return;
  }
  for (auto& row : node.rows) resizeAt<T>(*row, depth + 1, target, sizes, n, charge);
}

template <typename T>
void fillNode(NodeOf<T>& node, const T& value) {
  for (T& e : node.elements) e = value;
  for (auto& row : node.rows) fillNode<T>(*row, value);
}

template <typename T>
bool readNode(NodeOf<T>& node, size_t depth, size_t dims, std::string_view& bytes, ScriptMemoryCharge& charge) {
  if (depth + 1 < dims) {
    for (auto& row : node.rows) {
      if (!readNode<T>(*row, depth + 1, dims, bytes, charge)) return false;
    }
    return true;
  }
  for (T& e : node.elements) {
    if (bytes.size() < 4) return false;
    const uint32_t length = readU32(bytes.data());
    bytes.remove_prefix(4);
    if (length == 0) continue;  // the default element stays
    if (static_cast<int32_t>(length) < 0 || length > bytes.size()) return false;
    if (length < Element<T>::kMinPayload) return false;
    if constexpr (std::is_same_v<T, EngineString>) {
      // A text of the file takes a block as a copy of it would.
      const size_t bound = length < static_cast<uint32_t>(e.capacity()) ? 0 : 2 * static_cast<size_t>(e.capacity()) + length + 8;
      if (!charge.add(bound)) return false;
      const size_t before = textHeapBytes(e);
      Element<T>::read(bytes.data(), length, e);
      charge.give(before + bound - textHeapBytes(e));
    } else {
      Element<T>::read(bytes.data(), length, e);
    }
    bytes.remove_prefix(length);
  }
  return true;
}

}  // namespace

template <typename T>
ScriptArrayOf<T>::ScriptArrayOf(int32_t kind, std::vector<int32_t> sizes, ScriptMemoryCharge charge)
    : ScriptArray(kind, std::move(sizes), std::move(charge)) {
  if (isValid()) root_ = buildNode<T>(sizes_, 0);
}

template <typename T>
ScriptArrayOf<T>::ScriptArrayOf(int32_t kind, std::vector<int32_t> sizes, std::unique_ptr<Node> root,
                                 ScriptMemoryCharge charge)
    : ScriptArray(kind, std::move(sizes), std::move(charge)), root_(std::move(root)) {}

template <typename T>
ScriptArrayOf<T>::~ScriptArrayOf() = default;

template <typename T>
T* ScriptArrayOf<T>::elementAt(const std::vector<int32_t>& index) {
  if (root_ == nullptr || index.size() != sizes_.size()) return nullptr;
  Node* node = root_.get();
  for (size_t d = 0; d < index.size(); ++d) {
    if (index[d] < 0 || index[d] >= sizes_[d]) return nullptr;
    const auto i = static_cast<size_t>(index[d]);
    if (d + 1 == index.size()) return &node->elements[i];
    node = node->rows[i].get();
  }
  return nullptr;
}

template <typename T>
const T* ScriptArrayOf<T>::elementAt(const std::vector<int32_t>& index) const {
  return const_cast<ScriptArrayOf<T>*>(this)->elementAt(index);
}

template <typename T>
bool ScriptArrayOf<T>::set(const std::vector<int32_t>& index, const T& value) {
  T* e = elementAt(index);
  return e != nullptr && chargedAssign(charge_, *e, value);
}

template <typename T>
bool ScriptArrayOf<T>::fill(const T& value) {
  if (!isValid() || root_ == nullptr) return false;
  if constexpr (std::is_same_v<T, EngineString>) {
    // The growth of every text is charged before any changes.
    size_t bound = 0;
    forEach([&](const T& e) { bound += textCopyGrowthBound(e, value); });
    if (!charge_.add(bound)) return false;
    size_t before = 0;
    forEach([&](const T& e) { before += textHeapBytes(e); });
    fillNode<T>(*root_, value);
    size_t after = 0;
    forEach([&](const T& e) { after += textHeapBytes(e); });
    charge_.give(before + bound - after);
  } else {
    fillNode<T>(*root_, value);
  }
  return true;
}

template <typename T>
bool ScriptArrayOf<T>::push(const T& value) {
  if (sizes_.size() != 1 || root_ == nullptr || sizes_[0] >= kMaxArrayElements) return false;
  std::vector<T>& elements = root_->elements;
  if (elements.size() == elements.capacity()) {
    const size_t room = std::min(grownRoom(elements.capacity()), static_cast<size_t>(kMaxArrayElements));
    if (!chargedReserve(charge_, elements, room)) return false;
  }
  elements.emplace_back();
  if (!chargedAssign(charge_, elements.back(), value)) {
    elements.pop_back();
    return false;
  }
  ++sizes_[0];
  return true;
}

template <typename T>
std::optional<T> ScriptArrayOf<T>::pop() {
  if (sizes_.size() != 1 || root_ == nullptr || sizes_[0] < 1) return std::nullopt;
  T value = std::move(root_->elements.back());
  root_->elements.pop_back();
  --sizes_[0];
  // The text's block leaves with it.
  charge_.give(elementHeapBytes(value));
  return value;
}

template <typename T>
std::unique_ptr<ScriptArray> ScriptArrayOf<T>::copy() const {
  if (root_ == nullptr) return nullptr;
  ScriptMemoryCharge charge;
  if (!charge.add(kArrayObjectBytes + nodeBytes<T>(*root_))) return nullptr;
  return std::unique_ptr<ScriptArray>(new ScriptArrayOf<T>(kind_, sizes_, copyNode<T>(*root_), std::move(charge)));
}

template <typename T>
std::string ScriptArrayOf<T>::fileBytes() const {
  std::string out(kMagic, 4);
  appendU32(out, kArrayFileVersion);
  appendU32(out, static_cast<uint32_t>(kind_));
  appendU32(out, static_cast<uint32_t>(sizes_.size()));
  for (int32_t s : sizes_) appendU32(out, static_cast<uint32_t>(s));
  forEach([&out](const T& e) { Element<T>::write(out, e); });
  return out;
}

template <typename T>
bool ScriptArrayOf<T>::readElements(std::string_view& bytes) {
  return root_ != nullptr && readNode<T>(*root_, 0, sizes_.size(), bytes, charge_);
}

template <typename T>
bool ScriptArrayOf<T>::resizeDimension(int32_t d, int32_t n) {
  if (root_ == nullptr || d < 0 || d >= dimensionCount() || n < 1) return false;
  std::vector<int32_t> resized = sizes_;
  resized[static_cast<size_t>(d)] = n;
  if (!arraySizesWithinCap(resized)) return false;
  // What the grown nodes take is charged before any changes; what the
  // shrunk ones free is given back.
  const size_t growth = resizeGrowth<T>(*root_, 0, static_cast<size_t>(d), resized, static_cast<size_t>(n));
  if (!charge_.add(growth)) return false;
  sizes_ = std::move(resized);
  resizeAt<T>(*root_, 0, static_cast<size_t>(d), sizes_, static_cast<size_t>(n), charge_);
  return true;
}

template <typename T>
std::unique_ptr<ScriptArray> ScriptArrayOf<T>::popSubArray() {
  if (!isMultiDimensional() || root_ == nullptr || sizes_[0] < 1) return nullptr;
  ScriptMemoryCharge charge;
  if (!charge.add(kArrayObjectBytes)) return nullptr;
  std::unique_ptr<Node> row = std::move(root_->rows.back());
  root_->rows.pop_back();
  --sizes_[0];
  std::vector<int32_t> rest(sizes_.begin() + 1, sizes_.end());
  // The row's charge leaves with it.
  ScriptMemoryCharge rowCharge = charge_.split(nodeBytes<T>(*row));
  charge.absorb(rowCharge);
  return std::unique_ptr<ScriptArray>(
      new ScriptArrayOf<T>(kind_, std::move(rest), std::move(row), std::move(charge)));
}

template <typename T>
bool ScriptArrayOf<T>::pushSubArray(const ScriptArray& other) {
  if (!isMultiDimensional() || root_ == nullptr || other.kind() != kind_) return false;
  const auto& theirs = static_cast<const ScriptArrayOf<T>&>(other);
  if (theirs.root_ == nullptr || theirs.sizes_.size() + 1 != sizes_.size() ||
      !std::equal(theirs.sizes_.begin(), theirs.sizes_.end(), sizes_.begin() + 1)) {
    return false;
  }
  std::vector<int32_t> grown = sizes_;
  ++grown[0];
  if (!arraySizesWithinCap(grown)) return false;
  std::vector<std::unique_ptr<Node>>& rows = root_->rows;
  if (rows.size() == rows.capacity() && !chargedReserve(charge_, rows, grownRoom(rows.capacity()))) return false;
  if (!charge_.add(nodeBytes<T>(*theirs.root_))) return false;
  rows.push_back(copyNode<T>(*theirs.root_));
  sizes_ = std::move(grown);
  return true;
}

template class ScriptArrayOf<int32_t>;
template class ScriptArrayOf<EngineString>;
template class ScriptArrayOf<Position>;

ScriptArray* checkArrayOperand(int32_t handle) {
  auto* array = static_cast<ScriptArray*>(
      gExtensionContext.handles.get(gExtensionContext.arrayTag, handle));
  if (array == nullptr || !array->isValid()) {
    reportScriptError("operand [%i] is not a valid array", handle);
    return nullptr;
  }
  return array;
}
