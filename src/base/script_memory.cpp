#include "base/script_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/engine_string.h"

namespace {

std::atomic<size_t> gScriptMemoryUsed{0};

// Test seam: a server started by a test fills a small budget rather than
// 1 GiB. The variable can only lower the budget.
size_t budgetAtStart() {
  const char* text = std::getenv(kScriptMemoryBudgetVariable);
  if (text == nullptr) return kScriptMemoryBudget;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || bytes == 0 || bytes >= kScriptMemoryBudget) return kScriptMemoryBudget;
  return static_cast<size_t>(bytes);
}

std::atomic<size_t> gScriptMemoryBudget{budgetAtStart()};
std::atomic<size_t> gHostMemoryReserve{kHostMemoryReserve};
// True while the thread runs one of the host's own entries into a state.
thread_local bool tHostMemoryOpen = false;

}  // namespace

bool chargeScriptMemory(size_t bytes) {
  size_t used = gScriptMemoryUsed.load(std::memory_order_relaxed);
  do {
    const size_t budget = gScriptMemoryBudget.load(std::memory_order_relaxed);
    const size_t reserve = tHostMemoryOpen ? 0 : std::min(budget, gHostMemoryReserve.load(std::memory_order_relaxed));
    const size_t limit = budget - reserve;
    if (used > limit || bytes > limit - used) return false;
  } while (!gScriptMemoryUsed.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void releaseScriptMemory(size_t bytes) { gScriptMemoryUsed.fetch_sub(bytes, std::memory_order_relaxed); }

size_t scriptMemoryInUse() { return gScriptMemoryUsed.load(std::memory_order_relaxed); }

size_t scriptMemoryLeft() {
  const size_t budget = gScriptMemoryBudget.load(std::memory_order_relaxed);
  const size_t limit = budget - std::min(budget, gHostMemoryReserve.load(std::memory_order_relaxed));
  const size_t used = gScriptMemoryUsed.load(std::memory_order_relaxed);
  return used >= limit ? 0 : limit - used;
}

size_t scriptMemoryBudget() { return gScriptMemoryBudget.load(std::memory_order_relaxed); }

void setScriptMemoryBudget(size_t bytes) { gScriptMemoryBudget.store(bytes, std::memory_order_relaxed); }

void setHostMemoryReserve(size_t bytes) { gHostMemoryReserve.store(bytes, std::memory_order_relaxed); }

HostMemoryScope::HostMemoryScope() : previous_(tHostMemoryOpen) { tHostMemoryOpen = true; }

HostMemoryScope::~HostMemoryScope() { tHostMemoryOpen = previous_; }

ScriptMemoryScope::ScriptMemoryScope() : previous_(tHostMemoryOpen) { tHostMemoryOpen = false; }

ScriptMemoryScope::~ScriptMemoryScope() { tHostMemoryOpen = previous_; }

ScriptMemoryCharge& ScriptMemoryCharge::operator=(ScriptMemoryCharge&& other) noexcept {
  if (this != &other) {
    releaseScriptMemory(bytes_);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

bool ScriptMemoryCharge::add(size_t bytes) {
  if (!chargeScriptMemory(bytes)) return false;
  bytes_ += bytes;
  return true;
}

void ScriptMemoryCharge::give(size_t bytes) {
  bytes = std::min(bytes, bytes_);
  // Nothing to give: no atomic operation (a charge settled at what it holds
  // costs a plain compare, which the loaders meet once a record).
  if (bytes == 0) return;
  releaseScriptMemory(bytes);
  bytes_ -= bytes;
}

bool ScriptMemoryCharge::settle(size_t total) {
  if (total > bytes_) return add(total - bytes_);
  give(bytes_ - total);
  return true;
}

void ScriptMemoryCharge::addPastBudget(size_t bytes) {
  gScriptMemoryUsed.fetch_add(bytes, std::memory_order_relaxed);
  bytes_ += bytes;
}

void ScriptMemoryCharge::settlePastBudget(size_t total) {
  if (total > bytes_) {
    addPastBudget(total - bytes_);
  } else {
    give(bytes_ - total);
  }
}

void ScriptMemoryCharge::absorb(ScriptMemoryCharge& other) {
  if (&other == this) return;
  bytes_ += other.bytes_;
  other.bytes_ = 0;
}

ScriptMemoryCharge ScriptMemoryCharge::split(size_t bytes) {
  ScriptMemoryCharge part;
  part.bytes_ = std::min(bytes, bytes_);
  bytes_ -= part.bytes_;
  return part;
}

size_t textHeapBytes(const EngineString& text) {
  return text.capacity() > EngineString::kInlineCapacity ? static_cast<size_t>(text.capacity()) : 0;
}

size_t textCopyGrowthBound(const EngineString& target, const EngineString& source) {
  // A copy keeps the storage it has while the text fits it; otherwise the
  // string takes a block of at least twice its capacity or the text's
  // length and its terminator, rounded up to 8 (base/engine_string.cpp).
  if (source.length() < target.capacity()) return 0;
  return std::max(2 * static_cast<size_t>(target.capacity()), static_cast<size_t>(source.length()) + 1) + 7;
}

bool chargedTextCopy(ScriptMemoryCharge& charge, EngineString& target, const EngineString& source) {
  const size_t bound = textCopyGrowthBound(target, source);
  if (!charge.add(bound)) return false;
  const size_t before = textHeapBytes(target);
  target = source;
  // The old block is freed when a new one is taken: what stays charged is
  // the text's block now less the one before.
  charge.give(before + bound - textHeapBytes(target));
  return true;
}
