// The storage of a trigger list: triggers in order, each at a stable
// address, so that the list may change while it is being ticked.
//
// A tick visits the triggers that were in the list when it began, in order.
// A trigger removed during a tick is not visited any more and is freed when
// the outermost tick of the list has returned (the trigger whose block is
// running may be the one removed); the one that followed it is visited next.
// A trigger added during a tick waits for the next tick.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class TriggerStorage {
 public:
  int32_t count() const { return static_cast<int32_t>(items_.size()); }
  T& at(int32_t index) { return *items_[static_cast<size_t>(index)]; }
  const T& at(int32_t index) const { return *items_[static_cast<size_t>(index)]; }

  void reserve(int32_t n) { items_.reserve(static_cast<size_t>(n)); }

  int32_t append(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return count() - 1;
  }

  // A negative index counts from the end. False when outside the list.
  bool remove(int32_t index) {
    if (index < 0) index += count();
    if (index < 0 || index >= count()) return false;
    auto it = items_.begin() + index;
    retire(std::move(*it));
    items_.erase(it);
    for (Cursor* cursor : cursors_) {
      if (index < cursor->end) --cursor->end;
      if (index < cursor->next) --cursor->next;
    }
    return true;
  }

  void clear() {
    for (std::unique_ptr<T>& item : items_) retire(std::move(item));
    items_.clear();
    for (Cursor* cursor : cursors_) cursor->next = cursor->end = 0;
  }

  // Calls visit(item) for each trigger in order until it returns false.
  template <typename Visit>
  void tickEach(Visit&& visit) {
    Cursor cursor{0, count()};
    cursors_.push_back(&cursor);
    while (cursor.next < cursor.end) {
      T* item = items_[static_cast<size_t>(cursor.next)].get();
      ++cursor.next;
      if (!visit(*item)) break;
    }
    cursors_.pop_back();
    if (cursors_.empty()) retired_.clear();
  }

  // Read-only walk (no list changes expected).
  template <typename Visit>
  bool any(Visit&& test) const {
    for (const std::unique_ptr<T>& item : items_) {
      if (test(*item)) return true;
    }
    return false;
  }

 private:
  struct Cursor {
    int32_t next;
    int32_t end;
  };

  void retire(std::unique_ptr<T> item) {
    if (!cursors_.empty()) retired_.push_back(std::move(item));
  }

  std::vector<std::unique_ptr<T>> items_;
  std::vector<std::unique_ptr<T>> retired_;
  // The ticks of this list in progress, innermost last.
  std::vector<Cursor*> cursors_;
};
