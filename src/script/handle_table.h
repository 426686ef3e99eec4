// HandleTable: integer handles for the script objects that live outside the
// int64 world (dictionaries, arrays). Each slot holds a type tag and an
// object pointer; freed handles are reused last-freed first.
//
// Handle 0 is never given out: a failed create stores 0 in the script's
// variable, so 0 must never name a live object. A fresh table therefore
// gives 15, 14, ..., 1, then 31 down to 16, and so on. The table does not own
// the objects: freeing one is the caller's business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class HandleTable {
 public:
  // The tag of a free slot.
  static constexpr int32_t kNoTag = -1;
  // Slots appended at a time.
  static constexpr int32_t kGrowStep = 16;

  HandleTable() = default;
  ~HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Registers a type name; its tag is the registration index (0, 1, ...).
  int32_t registerType(const char* name);
  int32_t typeCount() const { return static_cast<int32_t>(types_.size()); }
  const std::string& typeName(int32_t tag) const { return types_[static_cast<size_t>(tag)]; }

  // Stores {tag, object} under the handle at the back of the free handles,
  // growing the table first when none is free.
  int32_t add(int32_t tag, void* object);
  // The object under handle when the handle is in range and its slot has
  // this tag; otherwise null.
  void* get(int32_t tag, int32_t handle) const;
  // Frees the handle when it is in range and its slot has this tag; it is
  // the next handle add gives. Returns whether it was freed.
  bool remove(int32_t tag, int32_t handle);
  // Appends kGrowStep free slots and their handles to the free handles.
  void grow();

  int32_t slotCount() const { return static_cast<int32_t>(slots_.size()); }
  int32_t freeCount() const { return static_cast<int32_t>(free_.size()); }
  // Every slot freed, as a fresh table (the registered types stay).
  void clear();

 private:
  struct Slot {
    int32_t tag = kNoTag;
    void* object = nullptr;
  };
  std::vector<std::string> types_;
  std::vector<Slot> slots_;
  std::vector<int32_t> free_;
};
