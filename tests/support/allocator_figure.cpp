/*
 * Reads the script memory account and the allocator's figure together, then judges whether both
 * moved by about the same amount between two readings. Comparing movements cancels whatever the
 * heap already held. A separate helper reads a process's peak memory from /proc.
 */
#include "support/allocator_figure.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/script_memory.h"
#include "support/file_bytes.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

size_t allocatorHeldBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

AccountAndHeap accountAndHeapNow() {
  settleScriptMemoryCredit();
  AccountAndHeap now;
  now.account = scriptMemoryInUse();
  now.heap = allocatorHeldBytes();
  return now;
}

bool accountAgreesWithHeap(const AccountAndHeap& before, const AccountAndHeap& after, size_t slack,
                           std::string& why) {
  const int64_t account = static_cast<int64_t>(after.account) - static_cast<int64_t>(before.account);
  const int64_t heap = static_cast<int64_t>(after.heap) - static_cast<int64_t>(before.heap);
  // With slack 4096, an account growth of 1,000,000 and a heap growth of 990,000, the larger adds
  // 20,000: 24,096 bytes are allowed and the gap of 10,000 passes.
  const int64_t allowed =
      static_cast<int64_t>(slack) + std::max(account < 0 ? -account : account, heap < 0 ? -heap : heap) / 50;
  const int64_t gap = account - heap;
  if ((gap < 0 ? -gap : gap) <= allowed) return true;
  why = "the account moved by " + std::to_string(account) + " bytes, the heap by " + std::to_string(heap) +
        " (allowed " + std::to_string(allowed) + ")";
  return false;
}

size_t peakResidentKiB(pid_t pid) {
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  // The 6 skips the label; strtoull passes the blanks and stops at the unit.
  return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10);
}
