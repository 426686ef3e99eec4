// ScriptArray: the multi-dimensional arrays that scripts create, fill, sort
// and save by handle (integer, text and position elements).
//
// Storage is a tree: for sizes (d0, ..., d(k-1)) a node of dimension j below
// the last holds dj child nodes, a node of the last dimension holds d(k-1)
// elements in one vector; the root is the node of dimension 0. Row i is the
// subtree (or, in a 1-dimensional array, the element) under root entry i.
//
// Sizes are valid when there is at least one, d0 >= 0 and every later size
// is at least 1. An array never holds more than kMaxArrayElements elements:
// creating, growing, resizing or loading past it is refused.
//
// What an array holds (its nodes, the element vectors' room and the texts'
// blocks) is memory of the process's allocator, on the script memory
// account (platform/script_memory.h) when a script makes it: a change the
// account refuses is refused (false or null, the array unchanged; every
// block a change needs is taken before anything changes).
//
// While an array is being sorted (busy) the comparator script may read it,
// but every change is refused by the operations, so the keys the sort holds
// stay where they are.
//
// File form (".yotarray", little-endian):
//   "ATOY" | version u32 (1) | element kind i32 | dimension count k i32 |
//   k sizes i32 | one record per element in index order (the last index
//   varying fastest): payload length L u32, then L bytes.
//   Payloads: integer 4 bytes (i32); text its bytes (no terminator; L = 0
//   for an empty text); position 36 bytes, nine f32: origin x y z, forward
//   axis x y z, up axis x y z (the side axis is rebuilt on reading).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_string.h"
#include "base/position.h"

inline constexpr int32_t kIntArray = 0;
inline constexpr int32_t kTextArray = 1;
inline constexpr int32_t kPositionArray = 2;

// The most dimensions a script may give an array.
inline constexpr int32_t kMaxArrayDimensions = 14;
// The most elements one array holds (2048 x 2048 fits).
inline constexpr int64_t kMaxArrayElements = 4194304;
// The current file version; files of a higher version are refused.
inline constexpr uint32_t kArrayFileVersion = 1;

// How one sort compares its keys; each sort keeps its own.
struct SortMode {
  bool descending = false;
  // Texts only: compared with A-Z lowered.
  bool noCase = false;
  // The comparing script's id; -1 for the built-in comparison.
  int32_t script = -1;

  // By script: number must be a script id below scriptCount. Built in: the
  // number must lie in 0..maxMode; bit 0 is descending, bit 1 no case.
  bool init(int32_t number, int32_t maxMode, bool byScript, int32_t scriptCount);
};

// Sizes valid for an array (see above), the cap not counted.
bool arraySizesValid(const std::vector<int32_t>& sizes);
// The number of elements the sizes hold, when it is at most the cap.
bool arraySizesWithinCap(const std::vector<int32_t>& sizes);

class ScriptArray {
 public:
  virtual ~ScriptArray() = default;
  ScriptArray(const ScriptArray&) = delete;
  ScriptArray& operator=(const ScriptArray&) = delete;

  // A new array of default elements (0, empty texts, identity frames at the
  // origin); null when the kind is not 0, 1 or 2, the sizes are not valid
  // or pass the cap, or the script memory account refuses it.
  static std::unique_ptr<ScriptArray> create(int32_t kind, const std::vector<int32_t>& sizes);
  // Reads the file form; null when the bytes are not a whole, consistent
  // array file of the expected kind (wrong magic, version above 1, another
  // kind, a dimension count outside 1..14, sizes not valid or past the cap,
  // a record length negative, beyond the bytes left or under its kind's
  // payload, or too few records), or when the script memory account refuses
  // what it would hold.
  static std::unique_ptr<ScriptArray> fromFileBytes(std::string_view bytes, int32_t expectedKind);

  // Header probes on a file's bytes: whether they start with the magic; the
  // 32-bit word at offset (4 the version, 8 the kind), -1 when the bytes do
  // not reach that far.
  static bool hasArrayMagic(std::string_view bytes);
  static int64_t headerWord(std::string_view bytes, size_t offset);

  int32_t kind() const { return kind_; }
  const std::vector<int32_t>& sizes() const { return sizes_; }
  bool isValid() const { return arraySizesValid(sizes_); }
  bool isMultiDimensional() const { return sizes_.size() > 1; }
  int32_t dimensionCount() const { return static_cast<int32_t>(sizes_.size()); }
  // The size of dimension d; -1 when d is not below the dimension count.
  int32_t dimensionSize(int32_t d) const;

  // A deep copy: same kind and sizes, every element copied; null when the
  // script memory account refuses it.
  virtual std::unique_ptr<ScriptArray> copy() const = 0;
  // The file form of the whole array.
  virtual std::string fileBytes() const = 0;
  // Resizes every node of dimension d to n entries (new entries default,
  // removed ones freed from the end). False, unchanged, when d is not a
  // dimension, n is below 1 or the result would pass the cap.
  virtual bool resizeDimension(int32_t d, int32_t n) = 0;
  // Multi-dimensional arrays with at least one row: takes the last row off
  // as a new array of sizes d1..d(k-1); otherwise null.
  virtual std::unique_ptr<ScriptArray> popSubArray() = 0;
  // Appends a deep copy of other (same kind, sizes d1..d(k-1)) as the last
  // row of a multi-dimensional array; false when it does not fit, the kinds
  // differ, or the result would pass the cap.
  virtual bool pushSubArray(const ScriptArray& other) = 0;
  // Sorts the rows by the key at keyIndexes in each row (one index per
  // dimension after the first) with a stable natural merge sort. False,
  // unchanged, when the key indexes do not fit, there are fewer than two
  // rows, the mode does not suit the kind, or the comparator is so
  // inconsistent that the passes do not converge.
  virtual bool sort(const std::vector<int32_t>& keyIndexes, const SortMode& mode) = 0;

  // Set while a sort of this array runs.
  bool busy = false;

 protected:
  ScriptArray(int32_t kind, std::vector<int32_t> sizes) : sizes_(std::move(sizes)), kind_(kind) {}

  std::vector<int32_t> sizes_;
  int32_t kind_;
};

// The array of one element type: int32_t, EngineString or Position.
template <typename T>
class ScriptArrayOf final : public ScriptArray {
 public:
  using value_type = T;

  ~ScriptArrayOf() override;

  // The element's address; null unless there is exactly one index per
  // dimension and each lies within its dimension.
  T* elementAt(const std::vector<int32_t>& index);
  const T* elementAt(const std::vector<int32_t>& index) const;
  bool set(const std::vector<int32_t>& index, const T& value);
  bool fill(const T& value);
  // 1-dimensional arrays only (and within the cap): appends the value.
  bool push(const T& value);
  // 1-dimensional arrays with an element: removes the last one and gives it.
  std::optional<T> pop();

  std::unique_ptr<ScriptArray> copy() const override;
  std::string fileBytes() const override;
  bool resizeDimension(int32_t d, int32_t n) override;
  std::unique_ptr<ScriptArray> popSubArray() override;
  bool pushSubArray(const ScriptArray& other) override;
  bool sort(const std::vector<int32_t>& keyIndexes, const SortMode& mode) override;

  // Every element in index order (for tests and the file writer).
  template <typename Visit>
  void forEach(Visit&& visit) const {
    if (root_ != nullptr) visitNode(*root_, 0, visit);
  }

  struct Node;

 private:
  friend class ScriptArray;
  // Builds the whole tree of default elements; the sizes must be valid and
  // within the cap.
  ScriptArrayOf(int32_t kind, std::vector<int32_t> sizes);
  ScriptArrayOf(int32_t kind, std::vector<int32_t> sizes, std::unique_ptr<Node> root);

  template <typename Visit>
  void visitNode(const Node& node, size_t depth, Visit& visit) const;
  // Reads the element records into the tree; false at the first bad one
  // (std::bad_alloc at the first text the script memory account refuses).
  bool readElements(std::string_view& bytes);
  // Puts the rows in the order of the row numbers of sorted (pairs of a key
  // and a row number, as the sort builds them).
  template <typename Pairs>
  void reorderRows(const Pairs& sorted);

  std::unique_ptr<Node> root_;
};

template <typename T>
struct ScriptArrayOf<T>::Node {
  std::vector<std::unique_ptr<Node>> rows;
  std::vector<T> elements;
};

template <typename T>
template <typename Visit>
void ScriptArrayOf<T>::visitNode(const Node& node, size_t depth, Visit& visit) const {
  if (depth + 1 == sizes_.size()) {
    for (const T& e : node.elements) visit(e);
    return;
  }
  for (const auto& row : node.rows) visitNode(*row, depth + 1, visit);
}

using ScriptIntArray = ScriptArrayOf<int32_t>;
using ScriptStringArray = ScriptArrayOf<EngineString>;
using ScriptPositionArray = ScriptArrayOf<Position>;

extern template class ScriptArrayOf<int32_t>;
extern template class ScriptArrayOf<EngineString>;
extern template class ScriptArrayOf<Position>;

// The array under the handle in the extension context, when it names a live
// array with valid sizes; otherwise reports "operand [%i] is not a valid
// array" with the handle and answers null.
ScriptArray* checkArrayOperand(int32_t handle);
