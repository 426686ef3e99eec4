// The ScriptArray tree: construction, element access, growing and
// shrinking, copies, and the file form.
#include "script/script_array.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "script/extension_context.h"
#include "script/script_array_elements.h"
#include "script/script_error.h"

using script_array_detail::appendU32;
using script_array_detail::Element;
using script_array_detail::readU32;

namespace {

// Keeps a script's array as a tree in which inner nodes hold rows and nodes of the last dimension
// hold the elements. The sizes are checked first, then the tree is built recursively from them;
// from there on the size list and the tree must change together, because element lookup checks
// indexes against the sizes and not against the vectors. Operations that grow the tree allocate
// before they update the sizes, so a refused allocation leaves the two in agreement. Loading
// checks the header, builds a tree of default elements and then reads the records over it.
// Failures come back as null, false or an empty optional.
constexpr char kMagic[4] = {'A', 'T', 'O', 'Y'};
// The mark plus three 32-bit words: version at offset 4, kind at 8, number of dimensions at 12.
// The sizes follow from offset 16.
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

// Only the first dimension may be empty: {0, 3} passes, {3, 0} does not. An array without
// dimensions is refused too.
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
  // Without this, a leading 0 would make the product 0 and let later dimensions of any size
  // through. {0, 5} is counted as 5 elements.
  if (!atLeastOneRow.empty() && atLeastOneRow[0] == 0) atLeastOneRow[0] = 1;
  return elementCount(atLeastOneRow) >= 0;
}

// Decodes a sort number in one of two ways. By script, the number is an index below scriptCount,
// and the two flags are left as they were. Otherwise it is a bit set up to maxMode: bit 0 sorts
// descending and bit 1 ignores case, so 3 does both. The script field is set to -1 even when the
// number is then refused.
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

// Gives -1 for a dimension the array does not have, which no real size can equal.
int32_t ScriptArray::dimensionSize(int32_t d) const {
  return d >= 0 && d < dimensionCount() ? sizes_[static_cast<size_t>(d)] : -1;
}

// Picks the element type from the kind. This pairing is what makes the casts by kind in
// fromFileBytes and pushSubArray correct, so a kind must always map to the same type. Bad sizes,
// an unknown kind and a refused allocation all give null.
std::unique_ptr<ScriptArray> ScriptArray::create(int32_t kind, const std::vector<int32_t>& sizes) {
  if (!arraySizesValid(sizes) || !arraySizesWithinCap(sizes)) return nullptr;
  // A tree the account refuses part of is freed whole.
  const auto createOf = [&](auto* type) -> std::unique_ptr<ScriptArray> {
    using T = std::remove_pointer_t<decltype(type)>;
    try {
      // The null pointer passed in carries only the type and is never dereferenced.
      return std::unique_ptr<ScriptArray>(new ScriptArrayOf<T>(kind, sizes));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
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

// Rebuilds an array from its file form, checking each part before the next one is used. Null means
// the bytes were refused or memory ran out; a partly read array is never handed out.
std::unique_ptr<ScriptArray> ScriptArray::fromFileBytes(std::string_view bytes,
                                                        int32_t expectedKind) {
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, 4) != 0) return nullptr;
  const uint32_t version = readU32(bytes.data() + 4);
  const auto kind = static_cast<int32_t>(readU32(bytes.data() + 8));
  const auto k = static_cast<int32_t>(readU32(bytes.data() + 12));
  // Older versions are accepted and read with this same layout; only newer ones are refused.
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
  try {
    switch (kind) {
      case kIntArray:
        ok = static_cast<ScriptIntArray&>(*array).readElements(bytes);
        break;
      case kTextArray:
        ok = static_cast<ScriptStringArray&>(*array).readElements(bytes);
        break;
      // Only the position kind gets here, since create has already returned null for an unknown
      // one.
      default:
        ok = static_cast<ScriptPositionArray&>(*array).readElements(bytes);
        break;
    }
  } catch (const std::bad_alloc&) {
    ok = false;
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

// A subtree of default elements for the sizes from dimension depth on.
template <typename T>
std::unique_ptr<NodeOf<T>> buildNode(const std::vector<int32_t>& sizes, size_t depth) {
  auto node = std::make_unique<NodeOf<T>>();
  const auto n = static_cast<size_t>(sizes[depth]);
  // The last dimension stores elements, the earlier ones rows: {2, 3} gives a root with two rows
  // of three elements each. A first size of 0 gives a root with nothing below it.
  if (depth + 1 == sizes.size()) {
    node->elements.assign(n, Element<T>::make());
  } else {
    node->rows.reserve(n);
    for (size_t i = 0; i < n; ++i) node->rows.push_back(buildNode<T>(sizes, depth + 1));
  }
  return node;
}

// Copies a whole subtree. A node fills only one of its two vectors, so copying both handles inner
// nodes and last-dimension nodes without needing the depth.
template <typename T>
std::unique_ptr<NodeOf<T>> copyNode(const NodeOf<T>& node) {
  auto out = std::make_unique<NodeOf<T>>();
  out->elements = node.elements;
  out->rows.reserve(node.rows.size());
  for (const auto& row : node.rows) out->rows.push_back(copyNode<T>(*row));
  return out;
}

// Resizing every node of dimension target to n entries, in two steps so
// that a refused allocation changes nothing: prepare takes every block the
// change needs (each vector's room for exactly n, the new subtrees), then
// commit makes the change, which allocates nothing.
template <typename T>
struct ResizePlan {
  // The new subtrees of each node of the dimension, in walk order.
  std::vector<std::vector<std::unique_ptr<NodeOf<T>>>> added;
};

// Walks down to the target dimension and takes the memory there, leaving element values and row
// counts untouched. The sizes passed in are already the new ones. Reserving can move a node's
// elements, so pointers from elementAt may be stale even after a resize that fails.
template <typename T>
void prepareResize(NodeOf<T>& node, size_t depth, size_t target, const std::vector<int32_t>& sizes, size_t n,
                   ResizePlan<T>& plan) {
  if (depth == target) {
    if (depth + 1 == sizes.size()) {
      if (n > node.elements.capacity()) node.elements.reserve(n);
    } else {
      if (n > node.rows.capacity()) node.rows.reserve(n);
      // An entry is added even when the node shrinks and needs no new rows, because commitResize
      // takes one entry per node. Resizing dimension 1 of {2, 3, 4} to 5 gives two entries of two
      // subtrees each; resizing it to 2 gives two empty entries.
      auto& added = plan.added.emplace_back();
      if (n > node.rows.size()) {
        added.reserve(n - node.rows.size());
        while (node.rows.size() + added.size() < n) added.push_back(buildNode<T>(sizes, depth + 1));
      }
    }
    return;
  }
  for (auto& row : node.rows) prepareResize<T>(*row, depth + 1, target, sizes, n, plan);
}

// Must visit the nodes in the same order as prepareResize, since next is the only link between a
// node and its new subtrees.
template <typename T>
void commitResize(NodeOf<T>& node, size_t depth, size_t target, const std::vector<int32_t>& sizes, size_t n,
                  ResizePlan<T>& plan, size_t& next) {
  if (depth == target) {
    if (depth + 1 == sizes.size()) {
      // Within the room taken: default elements copy without a block.
      node.elements.resize(n, Element<T>::make());
    } else {
      // Cuts surplus rows when shrinking. The min keeps this from adding null rows when growing;
      // the prepared subtrees are appended instead.
      node.rows.resize(std::min(node.rows.size(), n));
      for (auto& row : plan.added[next]) node.rows.push_back(std::move(row));
      ++next;
    }
    return;
  }
  for (auto& row : node.rows) commitResize<T>(*row, depth + 1, target, sizes, n, plan, next);
}

template <typename T>
void fillNode(NodeOf<T>& node, const T& value) {
  for (T& e : node.elements) e = value;
  for (auto& row : node.rows) fillNode<T>(*row, value);
}

// Reads records in tree order, moving the view past each one. On false, earlier elements are
// already overwritten, so the caller has to drop the array.
template <typename T>
bool readNode(NodeOf<T>& node, size_t depth, size_t dims, std::string_view& bytes) {
  if (depth + 1 < dims) {
    for (auto& row : node.rows) {
      if (!readNode<T>(*row, depth + 1, dims, bytes)) return false;
    }
    return true;
  }
  for (T& e : node.elements) {
    if (bytes.size() < 4) return false;
    const uint32_t length = readU32(bytes.data());
    bytes.remove_prefix(4);
    if (length == 0) continue;  // the default element stays
    // Lengths of 2^31 and above are refused, as are those running past the remaining bytes.
    if (static_cast<int32_t>(length) < 0 || length > bytes.size()) return false;
    if (length < Element<T>::kMinPayload) return false;
    Element<T>::read(bytes.data(), length, e);
    // Skips the full stated length however much of it the element used, so the next record starts
    // in the right place: a 5-byte payload takes 9 bytes in all.
    bytes.remove_prefix(length);
  }
  return true;
}

}  // namespace

template <typename T>
ScriptArrayOf<T>::ScriptArrayOf(int32_t kind, std::vector<int32_t> sizes) : ScriptArray(kind, std::move(sizes)) {
  if (isValid()) root_ = buildNode<T>(sizes_, 0);
}

template <typename T>
ScriptArrayOf<T>::ScriptArrayOf(int32_t kind, std::vector<int32_t> sizes, std::unique_ptr<Node> root)
    : ScriptArray(kind, std::move(sizes)), root_(std::move(root)) {}

template <typename T>
ScriptArrayOf<T>::~ScriptArrayOf() = default;

// Needs one index per dimension and gives null for a wrong count or an index out of range. In a
// {2, 3} array, index {1, 2} goes through row 1 to its element 2.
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
  // Dropping const is harmless here, since the lookup itself changes nothing.
  return const_cast<ScriptArrayOf<T>*>(this)->elementAt(index);
}

template <typename T>
bool ScriptArrayOf<T>::set(const std::vector<int32_t>& index, const T& value) {
  T* e = elementAt(index);
  if (e == nullptr) return false;
  try {
    *e = value;  // a text's new block is taken before the old one goes
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template <typename T>
bool ScriptArrayOf<T>::fill(const T& value) {
  if (!isValid() || root_ == nullptr) return false;
  if constexpr (std::is_same_v<T, EngineString>) {
    // Every text's room first: a refusal leaves every text as it was.
    try {
      forEach([&](const T& e) { const_cast<T&>(e).reserve(value.length()); });
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // Runs only once the room for texts is reserved, so the assignments should not have to allocate
  // halfway through the tree.
  fillNode<T>(*root_, value);
  return true;
}

// Works on one-dimensional arrays only; pushSubArray is the counterpart for more dimensions.
template <typename T>
bool ScriptArrayOf<T>::push(const T& value) {
  if (sizes_.size() != 1 || root_ == nullptr || sizes_[0] >= kMaxArrayElements) return false;
  try {
    root_->elements.push_back(value);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Counted only after the element is stored. Raising the size first would let elementAt reach
  // past the vector if push_back failed.
  ++sizes_[0];
  return true;
}

// Takes the last element out of a one-dimensional array; an empty array or one with more
// dimensions gives nullopt.
template <typename T>
std::optional<T> ScriptArrayOf<T>::pop() {
  if (sizes_.size() != 1 || root_ == nullptr || sizes_[0] < 1) return std::nullopt;
  T value = std::move(root_->elements.back());
  root_->elements.pop_back();
  --sizes_[0];
  return value;
}

template <typename T>
std::unique_ptr<ScriptArray> ScriptArrayOf<T>::copy() const {
  if (root_ == nullptr) return nullptr;
  try {
    return std::unique_ptr<ScriptArray>(new ScriptArrayOf<T>(kind_, sizes_, copyNode<T>(*root_)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Writes the layout fromFileBytes expects: header, sizes, then one record per element. The record
// order must match the walk in readNode.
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
  return root_ != nullptr && readNode<T>(*root_, 0, sizes_.size(), bytes);
}

// Sets one dimension to n entries throughout the tree, keeping the elements that still fit and
// filling new places with defaults. An n below 1 is refused even for the first dimension, which
// may be 0 at creation.
template <typename T>
bool ScriptArrayOf<T>::resizeDimension(int32_t d, int32_t n) {
  if (root_ == nullptr || d < 0 || d >= dimensionCount() || n < 1) return false;
  std::vector<int32_t> resized = sizes_;
  resized[static_cast<size_t>(d)] = n;
  if (!arraySizesWithinCap(resized)) return false;
  // Every block the change needs first; then the change, which takes none.
  ResizePlan<T> plan;
  try {
    // The new sizes are passed because added subtrees are built from them; sizes_ keeps the old
    // ones until nothing can fail any more.
    prepareResize<T>(*root_, 0, static_cast<size_t>(d), resized, static_cast<size_t>(n), plan);
  } catch (const std::bad_alloc&) {
    return false;
  }
  sizes_ = std::move(resized);
  size_t next = 0;
  commitResize<T>(*root_, 0, static_cast<size_t>(d), sizes_, static_cast<size_t>(n), plan, next);
  return true;
}

// Detaches the last row as an array with one dimension less: {3, 4} becomes {2, 4} and returns a
// {4}. The subtree is moved, not copied.
template <typename T>
std::unique_ptr<ScriptArray> ScriptArrayOf<T>::popSubArray() {
  if (!isMultiDimensional() || root_ == nullptr || sizes_[0] < 1) return nullptr;
  // The new array first: the row leaves only when it has a place to go.
  std::unique_ptr<ScriptArrayOf<T>> taken;
  try {
    // Built with a null root, so no default tree is allocated only to be replaced.
    taken.reset(new ScriptArrayOf<T>(kind_, std::vector<int32_t>(sizes_.begin() + 1, sizes_.end()), nullptr));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  taken->root_ = std::move(root_->rows.back());
  root_->rows.pop_back();
  --sizes_[0];
  return taken;
}

// Appends a copy of the other array as a new last row, so the source keeps its own elements. Its
// sizes must equal this array's sizes after the first: a {4} fits onto {2, 4} and makes it {3, 4}.
// The differing dimension counts also rule out pushing an array onto itself.
template <typename T>
bool ScriptArrayOf<T>::pushSubArray(const ScriptArray& other) {
  if (!isMultiDimensional() || root_ == nullptr || other.kind() != kind_) return false;
  // Valid only because the kinds were compared just above.
  const auto& theirs = static_cast<const ScriptArrayOf<T>&>(other);
  if (theirs.root_ == nullptr || theirs.sizes_.size() + 1 != sizes_.size() ||
      !std::equal(theirs.sizes_.begin(), theirs.sizes_.end(), sizes_.begin() + 1)) {
    return false;
  }
  std::vector<int32_t> grown = sizes_;
  ++grown[0];
  if (!arraySizesWithinCap(grown)) return false;
  try {
    // The copy first, then its place: a refusal of either changes nothing.
    std::unique_ptr<Node> row = copyNode<T>(*theirs.root_);
    root_->rows.push_back(std::move(row));
  } catch (const std::bad_alloc&) {
    return false;
  }
  sizes_ = std::move(grown);
  return true;
}

// The member definitions are in this source file, so other sources can link only against the types
// instantiated here. A new element type needs a line here as well as a case in create and in
// fromFileBytes.
template class ScriptArrayOf<int32_t>;
template class ScriptArrayOf<EngineString>;
template class ScriptArrayOf<Position>;

// Turns a script's handle into an array. A handle that yields none, or an array that is not valid,
// is reported as a script error and gives null, so callers need only check for null and stop.
ScriptArray* checkArrayOperand(int32_t handle) {
  auto* array = static_cast<ScriptArray*>(
      gExtensionContext.handles.get(gExtensionContext.arrayTag, handle));
  if (array == nullptr || !array->isValid()) {
    reportScriptError("operand [%i] is not a valid array", handle);
    return nullptr;
  }
  return array;
}
