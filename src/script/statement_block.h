// StatementBlock: a named list of operations (a script body, a trigger's
// conditions or consequences, a menu or conversation condition), read from a
// module text file, copied, analysed once and run.
//
// A block stores each statement as a 16-byte record (opcode word, operand
// count, jump target, offset of its first operand) and the operands of all
// its statements after the records, in one allocation, so a statement takes
// 16 bytes plus 8 per operand it has and a block costs one heap block.
// Analysis adds 8 bytes per statement: the handler each operation runs
// through (its direct form where it has one), taken from the dispatch table
// once rather than looked up by every run of the statement, and decides in
// the record how the runner takes the statement.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "base/engine_string.h"
#include "platform/script_memory.h"
#include "script/loop_stack.h"
#include "script/operation.h"

class Stream;
struct ScriptCallStack;
struct RunStorage;

// The event id of a run outside any trigger.
inline constexpr int32_t kEventIdNoTrigger = 0x200000;
// Script calls nest at most this deep below the block the engine started.
inline constexpr int32_t kMaxCallDepth = 256;
// Block runs of all kinds (engine-started, called, started from operations)
// nest at most this deep in the process; a run past it fails with a script
// error instead of overflowing the stack.
inline constexpr int32_t kMaxRunNesting = 1024;

namespace statement_detail {

// A growable array of plain values in one malloc'd block, grown and shrunk
// with realloc: a large array grows by remapping rather than copying, and
// the unused tail of its capacity is never touched.
template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;
  PodArray(PodArray&& other) noexcept { swap(other); }
  PodArray& operator=(PodArray&& other) noexcept {
    if (this != &other) {
      release();
      swap(other);
    }
    return *this;
  }
  ~PodArray() { release(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  void push(const T& value) {
    if (size_ == capacity_) reserve(capacity_ < 8 ? 8 : capacity_ + capacity_ / 2);
    data_[size_++] = value;
  }
  void reserve(size_t wanted) {
    if (wanted > capacity_) resize(wanted);
  }
  // Drops the values from [size] on.
  void truncate(size_t size) {
    if (size < size_) size_ = size;
  }
  // Gives back the capacity beyond the size.
  void shrink() {
    if (capacity_ != size_) resize(size_);
  }
  // Exactly the other array's values.
  void copyFrom(const PodArray& other) {
    setSizeExact(other.size_);
    if (other.size_ > 0) std::memcpy(static_cast<void*>(data_), other.data_, other.size_ * sizeof(T));
  }
  // size values, their capacity exactly size; the values are not set.
  void setSizeExact(size_t size) {
    size_ = 0;
    if (size != capacity_) resize(size);
    size_ = size;
  }
  // size values (at least the current capacity is kept); the values up to
  // the old size stay, the rest are not set.
  void grow(size_t size) {
    if (size > capacity_) resize(std::max<size_t>(size, capacity_ < 8 ? 8 : capacity_ + capacity_ / 2));
    size_ = size;
  }
  void release() {
    accountedFree(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  void resize(size_t capacity) {
    if (capacity == 0) {
      release();
      return;
    }
    void* grown = accountedRealloc(static_cast<void*>(data_), capacity * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }
  void swap(PodArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace statement_detail

class StatementBlock {
 public:
  // How the runner takes a statement, decided by analysis from its word, its
  // operands and the dispatch table.
  enum RunKind : uint8_t {
    // Through the dispatcher's general path: negated statements, or-chain
    // members, always_fail, opcodes without a handler, statements with an
    // out-of-range register or local id (reported when they run).
    kRunGeneral = 0,
    // Its handler with a filled frame.
    kRunHandler,
    // Its handler's direct form, straight from the stored operands.
    kRunDirect,
    kRunTryEnd,
    kRunCallScript,
    kRunScriptParam,
    kRunTryBegin,
    kRunElseTry,
    kRunBreakOrContinue,
    // Loop openers, and any other word of the runner's range (refused there).
    kRunLoopOpener,
  };

  // What analysis marks on a statement besides its kind.
  enum RecordMark : uint8_t {
    // On the try_end of a try_for_range whose body is only direct forms:
    // the runner keeps such a loop's counter in a register and runs its body
    // in a loop of its own.
    kLeanRange = 1,
    // With kLeanRange: every statement of the body takes a quiet form
    // (script/dispatch.h), so while the body runs nothing can install an
    // operation hook, satisfy an or-chain or report an error, and the
    // runner checks those once for the whole loop instead of per statement.
    kQuietBody = 2,
    // On a kRunDirect statement whose decoded form is a quiet form.
    kQuiet = 4,
  };

  // One statement as the block stores it.
  struct Record {
    uint32_t word;
    // 0 to 32.
    int16_t operandCount;
    // A RunKind, valid while the block's handlers are (see handlers_).
    uint8_t kind;
    // RecordMark bits. Valid with kind.
    uint8_t marks;
    int32_t jumpTarget;
    // Index of its first operand in the block's operand array.
    uint32_t firstOperand;
  };
  // The handler a statement runs through: the direct form of a kRunDirect
  // statement, the frame handler of a kRunHandler one.
  union DecodedHandler {
    OperationHandler frame;
    // A DirectHandler (script/dispatch.h).
    bool (*direct)(const int64_t* operands, int64_t* locals);
  };

  StatementBlock() = default;
  StatementBlock(const StatementBlock& other) { assign(other); }
  StatementBlock& operator=(const StatementBlock& other) {
    assign(other);
    return *this;
  }
  // Moves leave the source with no statements.
  StatementBlock(StatementBlock&& other) noexcept
      : name(std::move(other.name)),
        profileNameId(other.profileNameId),
        profileGeneration(other.profileGeneration),
        storage_(std::move(other.storage_)),
        count_(std::exchange(other.count_, 0)),
        recordCapacity_(std::exchange(other.recordCapacity_, 0)),
        handlers_(std::move(other.handlers_)),
        handlerGeneration_(std::exchange(other.handlerGeneration_, 0)),
        analysed_(other.analysed_),
        localsUsed_(other.localsUsed_) {}
  StatementBlock& operator=(StatementBlock&& other) noexcept {
    if (this != &other) {
      name = std::move(other.name);
      profileNameId = other.profileNameId;
      profileGeneration = other.profileGeneration;
      storage_ = std::move(other.storage_);
      count_ = std::exchange(other.count_, 0);
      recordCapacity_ = std::exchange(other.recordCapacity_, 0);
      handlers_ = std::move(other.handlers_);
      handlerGeneration_ = std::exchange(other.handlerGeneration_, 0);
      analysed_ = other.analysed_;
      localsUsed_ = other.localsUsed_;
    }
    return *this;
  }

  // Replaces the operations with those read from the stream: a 32-bit count,
  // then per operation the opcode word, the operand count and the operands.
  // Clears the analysed mark. The name is not read. A negative operand
  // count reads as none; the result is false when one was met (a count
  // written one too large before it leaves the next statement's operand
  // where its count should be), for a reader that refuses such a block.
  bool read(Stream& stream);
  // Deep copy: operations (jump targets included), analysed mark and name.
  void assign(const StatementBlock& other);
  // Adds a statement at the end (its first 32 operands) and clears the
  // analysed mark; for builders and tests.
  void append(uint32_t word, const int64_t* operands, int32_t operandCount);
  void append(uint32_t word, std::initializer_list<int64_t> operands) {
    append(word, operands.begin(), static_cast<int32_t>(operands.size()));
  }
  // No statements, not analysed; the name stays.
  void clear();
  // Matches openers with their else_try and try_end and sets the jump
  // targets, once; takes each statement's handler from the dispatch table
  // again whenever the table has changed since (gHandlerGeneration).
  void analyse();

  // Runs the block. eventId is passed to every operation and called script;
  // callDepth is 0 for every run the engine starts; params holds paramCount
  // (0 to 32) values; callStack is the caller's stack, or null for a run of
  // its own. Returns the block's result.
  bool run(int32_t eventId, int32_t callDepth, int32_t paramCount, const int64_t* params,
           ScriptCallStack* callStack);

  // The loop machinery: index is the opener (beginLoop) or the try_end
  // (stepLoop) being executed; each returns the next statement.
  int32_t beginLoop(int64_t* locals, LoopStack& loops, int32_t index) const;
  int32_t stepLoop(int64_t* locals, LoopStack& loops, int32_t index) const;
  bool loopContinues(int64_t* locals, const LoopFrame& frame) const;

  int32_t count() const { return count_; }
  bool analysed() const { return analysed_; }
  // Statement i (0 <= i < count()); its operands stay valid until the block
  // is next read, assigned, appended to or cleared.
  Operation operation(int32_t i) const {
    const Record& r = records()[i];
    return Operation{r.word, r.operandCount, r.jumpTarget, operands() + r.firstOperand};
  }
  // Locals [0, localsUsed) are the only ones the block's operands name.
  int32_t localsUsed() const { return localsUsed_; }
  // The bytes the block holds for its statements and operands.
  size_t storageBytes() const {
    return storage_.capacity() * sizeof(int64_t) + handlers_.capacity() * sizeof(DecodedHandler);
  }

  // Set by the owner of the block, e.g. "Script [%d] %s".
  EngineString name;

  // The profiler's id of the name, valid while profileGeneration is the
  // profile's generation (script/script_profiler.h).
  mutable int32_t profileNameId = -1;
  mutable uint32_t profileGeneration = 0;

 private:
  bool runStatements(int32_t eventId, int32_t callDepth, ScriptCallStack& stack,
                     RunStorage& storage) const;
  // The statements the runner takes out of its loop (runner.cpp).
  struct RunContext;
  int32_t runControl(RunContext& run, int32_t index) const;
  void closeFrames(LoopStack& loops, int32_t keep) const;
  void decodeHandlers();
  void markLeanRanges();

  // A record takes the room of two operands.
  static constexpr int32_t kRecordSlots = 2;
  static_assert(sizeof(Record) == kRecordSlots * sizeof(int64_t));

  // The first recordCapacity_ records, then the operands.
  const Record* records() const { return reinterpret_cast<const Record*>(storage_.data()); }
  Record* records() { return reinterpret_cast<Record*>(storage_.data()); }
  const int64_t* operands() const {
    return storage_.data() + static_cast<size_t>(recordCapacity_) * kRecordSlots;
  }
  size_t operandCount() const {
    return storage_.size() - static_cast<size_t>(recordCapacity_) * kRecordSlots;
  }

  // The block's one allocation: room for recordCapacity_ records (count_ of
  // them used), then the operands up to the array's size. The records part
  // is only ever read and written as Records, the rest as operands.
  statement_detail::PodArray<int64_t> storage_;
  int32_t count_ = 0;
  int32_t recordCapacity_ = 0;
  // Per statement the handler of its operation (see RunKind), unset for the
  // statements the runner treats itself or sends the general way; valid,
  // with the records' kinds, while handlerGeneration_ is gHandlerGeneration.
  statement_detail::PodArray<DecodedHandler> handlers_;
  uint32_t handlerGeneration_ = 0;
  bool analysed_ = false;
  int32_t localsUsed_ = 0;
};
