// Sorting a ScriptArray's rows: a stable natural merge sort over (key, row)
// pairs, by the built-in comparison or by a module script.
//
// A pass finds runs of pairs already in order and merges them two by two
// into the other work vector; the left run wins whenever the comparator
// holds, and the built-in comparators hold for equal keys, so equal keys keep
// their order. A consistent comparator is done within ceil(log2 n) passes; a
// comparator that is not (a script that answers at random or never) is given
// up after ceil(log2 n) + 2 passes and the array is left unchanged.
#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "script/extension_context.h"
#include "script/registers.h"
#include "script/script_array.h"
#include "script/scripts_table.h"
#include "script/statement_block.h"
#include "script/text_registers.h"

namespace {

template <typename T>
struct KeyPair {
  const T* key;
  int32_t row;
};

// Sorts by script now in progress: a comparator script may sort an array of
// its own, so they nest. Each nesting level counts as a script call: a sort
// at the runner's call depth limit is refused, and once one is refused every
// sort by script in progress gives up at its next pass (otherwise each level
// would go on asking comparators that dive to the limit again). The refusal
// ends with the outermost sort.
int32_t sScriptSortNesting = 0;
bool sScriptSortsRefused = false;

// The engine runs comparator scripts as a top-level run with the positions
// of the two keys as parameters, at the call depth of the sorts that enclose
// it; the answer is the script's one result.
bool askScript(int32_t script, int64_t i, int64_t j) {
  if (sScriptSortsRefused) return false;
  const int64_t params[2] = {i, j};
  gScripts[static_cast<size_t>(script)].body.run(kEventIdNoTrigger, sScriptSortNesting - 1, 2,
                                                 params, nullptr);
  return gExtensionContext.scriptResultCount == 1 && gExtensionContext.scriptResults[0] != 0;
}

// Counts one sort by script for as long as it lives.
class ScriptSortLevel {
 public:
  explicit ScriptSortLevel(bool byScript) : byScript_(byScript) {
    if (byScript_) ++sScriptSortNesting;
  }
  ~ScriptSortLevel() {
    if (!byScript_) return;
    if (--sScriptSortNesting == 0) sScriptSortsRefused = false;
  }
  ScriptSortLevel(const ScriptSortLevel&) = delete;
  ScriptSortLevel& operator=(const ScriptSortLevel&) = delete;

 private:
  bool byScript_;
};

bool textLessOrEqual(const EngineString& a, const EngineString& b, bool noCase) {
  const std::string_view x = a.view();
  const std::string_view y = b.view();
  const size_t n = std::min(x.size(), y.size());
  for (size_t k = 0; k < n; ++k) {
    auto cx = static_cast<unsigned char>(x[k]);
    auto cy = static_cast<unsigned char>(y[k]);
    if (noCase) {
      if (cx >= 'A' && cx <= 'Z') cx = static_cast<unsigned char>(cx - 'A' + 'a');
      if (cy >= 'A' && cy <= 'Z') cy = static_cast<unsigned char>(cy - 'A' + 'a');
    }
    if (cx != cy) return cx < cy;
  }
  return x.size() <= y.size();
}

// Whether key a may stand before key b; i and j are their places in the
// vector the pass reads.
bool compare(const int32_t& a, const int32_t& b, int32_t i, int32_t j, const SortMode& mode) {
  if (mode.script >= 0) {
    gRegisters[0] = a;
    gRegisters[1] = b;
    return askScript(mode.script, i, j);
  }
  return mode.descending ? b <= a : a <= b;
}

bool compare(const EngineString& a, const EngineString& b, int32_t i, int32_t j,
             const SortMode& mode) {
  if (mode.script >= 0) {
    gStringRegisters[0] = a;
    gStringRegisters[1] = b;
    return askScript(mode.script, i, j);
  }
  return mode.descending ? textLessOrEqual(b, a, mode.noCase) : textLessOrEqual(a, b, mode.noCase);
}

bool compare(const Position& a, const Position& b, int32_t i, int32_t j, const SortMode& mode) {
  gPositionRegisters[0] = a;
  gPositionRegisters[1] = b;
  return askScript(mode.script, i, j);
}

template <typename T>
void mergeRuns(const std::vector<KeyPair<T>>& source, std::vector<KeyPair<T>>& target, size_t lo,
               size_t mid, size_t hi, const SortMode& mode) {
  size_t i = lo;
  size_t j = mid;
  size_t out = lo;
  while (i < mid && j < hi) {
    if (compare(*source[i].key, *source[j].key, static_cast<int32_t>(i), static_cast<int32_t>(j),
                mode)) {
      target[out++] = source[i++];
    } else {
      target[out++] = source[j++];
    }
  }
  while (i < mid) target[out++] = source[i++];
  while (j < hi) target[out++] = source[j++];
}

// The end of the run that starts at begin.
template <typename T>
size_t runEnd(const std::vector<KeyPair<T>>& pairs, size_t begin, const SortMode& mode) {
  size_t k = begin + 1;
  while (k < pairs.size() && compare(*pairs[k - 1].key, *pairs[k].key, static_cast<int32_t>(k - 1),
                                     static_cast<int32_t>(k), mode)) {
    ++k;
  }
  return k;
}

// One pass: merges the runs of source two by two into target. Returns the
// number of runs found; 1 means source is in order and nothing was copied.
template <typename T>
size_t mergeRunsPass(const std::vector<KeyPair<T>>& source, std::vector<KeyPair<T>>& target,
                     const SortMode& mode) {
  const size_t n = source.size();
  size_t runs = 0;
  for (size_t k = 0; k < n;) {
    const size_t mid = runEnd(source, k, mode);
    ++runs;
    if (mid == n && k == 0) return 1;
    size_t hi = mid;
    if (mid < n) {
      hi = runEnd(source, mid, mode);
      ++runs;
    }
    mergeRuns(source, target, k, mid, hi, mode);
    k = hi;
  }
  return runs;
}

// The built-in comparisons as strict orders: a stable sort by them gives
// the very order of the merge sort above, whose comparators hold for equal
// keys (so the left, earlier row wins).
bool builtInBefore(int32_t a, int32_t b, const SortMode& mode) {
  return mode.descending ? b < a : a < b;
}

bool builtInBefore(const EngineString& a, const EngineString& b, const SortMode& mode) {
  return mode.descending ? !textLessOrEqual(a, b, mode.noCase)
                         : !textLessOrEqual(b, a, mode.noCase);
}

int32_t passLimit(size_t n) {
  int32_t log2 = 0;
  while ((size_t{1} << log2) < n) ++log2;
  return log2 + 2;
}

}  // namespace

template <typename T>
bool ScriptArrayOf<T>::sort(const std::vector<int32_t>& keyIndexes, const SortMode& mode) {
  if (root_ == nullptr || !isValid()) return false;
  if (keyIndexes.size() + 1 != sizes_.size() || sizes_[0] < 2) return false;
  if (std::is_same_v<T, Position> && mode.script < 0) return false;
  const auto n = static_cast<size_t>(sizes_[0]);
  if constexpr (std::is_same_v<T, int32_t>) {
    // A one-dimensional integer array by the built-in comparison: equal
    // keys are equal rows, so sorting the values in place is the whole work.
    if (mode.script < 0 && sizes_.size() == 1) {
      std::vector<int32_t>& values = root_->elements;
      if (mode.descending) {
        std::stable_sort(values.begin(), values.end(), std::greater<int32_t>());
      } else {
        std::stable_sort(values.begin(), values.end());
      }
      return true;
    }
  }
  std::vector<KeyPair<T>> a(n);
  std::vector<int32_t> index(sizes_.size());
  std::copy(keyIndexes.begin(), keyIndexes.end(), index.begin() + 1);
  for (size_t r = 0; r < n; ++r) {
    index[0] = static_cast<int32_t>(r);
    const T* key = elementAt(index);
    if (key == nullptr) return false;
    a[r] = KeyPair<T>{key, static_cast<int32_t>(r)};
  }
  if constexpr (!std::is_same_v<T, Position>) {
    if (mode.script < 0) {
      std::stable_sort(a.begin(), a.end(), [&mode](const KeyPair<T>& x, const KeyPair<T>& y) {
        return builtInBefore(*x.key, *y.key, mode);
      });
      reorderRows(a);
      return true;
    }
  }
  std::vector<KeyPair<T>> b(n);

  const bool byScript = mode.script >= 0;
  if (byScript && sScriptSortNesting >= kMaxCallDepth) {
    sScriptSortsRefused = true;
    return false;
  }
  const ScriptSortLevel level(byScript);
  // Busy while the comparators run, however the sort ends (a refused
  // allocation unwinds it).
  struct BusyWhileSorting {
    bool& busy;
    explicit BusyWhileSorting(bool& flag) : busy(flag) { busy = true; }
    ~BusyWhileSorting() { busy = false; }
  };
  std::optional<BusyWhileSorting> sorting(std::in_place, busy);
  std::vector<KeyPair<T>>* source = &a;
  std::vector<KeyPair<T>>* target = &b;
  const std::vector<KeyPair<T>>* sorted = nullptr;
  const int32_t limit = passLimit(n);
  for (int32_t pass = 1; sorted == nullptr; ++pass) {
    const size_t runs = mergeRunsPass(*source, *target, mode);
    if (byScript && sScriptSortsRefused) break;
    if (runs == 1) {
      sorted = source;
    } else if (runs == 2) {
      sorted = target;
    } else if (pass >= limit) {
      break;
    } else {
      std::swap(source, target);
    }
  }
  sorting.reset();
  if (sorted == nullptr) return false;
  reorderRows(*sorted);
  return true;
}

template <typename T>
template <typename Pairs>
void ScriptArrayOf<T>::reorderRows(const Pairs& sorted) {
  const size_t n = sorted.size();
  if (sizes_.size() == 1) {
    std::vector<T> elements;
    elements.reserve(n);
    // Moved, not copied: the texts keep their blocks. The room is taken
    // before any element moves, so a refused allocation changes nothing.
    for (const auto& p : sorted) elements.push_back(std::move(root_->elements[static_cast<size_t>(p.row)]));
    root_->elements = std::move(elements);
  } else {
    std::vector<std::unique_ptr<Node>> rows;
    rows.reserve(n);
    for (const auto& p : sorted) rows.push_back(std::move(root_->rows[static_cast<size_t>(p.row)]));
    root_->rows = std::move(rows);
  }
}

template bool ScriptArrayOf<int32_t>::sort(const std::vector<int32_t>&, const SortMode&);
template bool ScriptArrayOf<EngineString>::sort(const std::vector<int32_t>&, const SortMode&);
template bool ScriptArrayOf<Position>::sort(const std::vector<int32_t>&, const SortMode&);
