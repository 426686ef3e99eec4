// The scripts' heap: where every Lua state's blocks and SQLite's come from,
// apart from the rest of the process's (the C library's heap).
//
// Its pages ARE what the script memory account counts for it: a heap
// charges the account (platform/script_memory.h) for each slab of
// kScriptSlabBytes it takes and each large block's whole pages, and gives
// the charge back with the pages. So the free room left in a heap's slabs
// (holes between a script's live blocks) is the script's, and within its
// budget; nothing outside the heap is guessed or measured, and the host's
// own freed pages never refuse a script.
//
// Small blocks (up to kScriptLargestSmallBlock) come in size classes (16 B
// steps to 128 B, then four a doubling), carved from slabs that one heap
// owns (16 KiB for classes up to 2 KiB, 64 KiB for the larger ones); each
// slab keeps its own list of free blocks. A slab whose blocks are all free
// goes back to the region (its pages given back to the system), except a
// few empty slabs a heap (of each size an eighth of its slabs' bytes, at
// least two and at most 16; still charged) that the next class to need one
// takes. Larger blocks are mappings of their own (grown and shrunk in place
// by the kernel where it can), at most kScriptLargeBlocksMax at once.
//
// The slabs come from one region of address space reserved when the first
// heap is made (sized from the budget, with room: one mapping, its pages
// given only when touched), under one small lock taken once per slab,
// never per block; a group of 64 KiB split into units of 16 KiB is whole
// again once all four are free. A slab given back is emptied (madvise)
// before the next heap may take it.
//
// A heap is used by one thread at a time (a Lua state's: the runtime calls
// its allocator only from the thread running that state), so its blocks
// need no lock; SQLite's heap is shared by every thread and locks. Closing
// a heap gives every slab and large block it still holds back at once.
//
// Under AddressSanitizer (or MemorySanitizer) the heaps are the C library's
// blocks charged as such (the headerless charge, the block's usable size),
// so that the sanitizer still sees a script block's overflow and use after
// free: scriptHeapsAreOwn() says which.
#pragma once

#include <cstddef>
#include <cstdint>

class ScriptHeap;

constexpr size_t kScriptSlabBytes = size_t{64} << 10;
constexpr size_t kScriptLargestSmallBlock = size_t{32} << 10;
constexpr size_t kScriptLargeBlocksMax = size_t{32} << 10;

// A heap for one user at a time (shared: locked, for any thread at once).
// The record itself is the host's memory.
ScriptHeap* newScriptHeap(bool shared = false);
// Gives back every slab and large block the heap holds, and the record.
void deleteScriptHeap(ScriptHeap* heap) noexcept;

// Resizes block (null: a new one) of heap to bytes (0: frees it, returns
// null). Null, with the block unchanged, when the account refuses the
// pages it needs (never when not refusable: a state's set-up, charged
// ahead) or none are left. The block's contents are kept up to the smaller
// size.
void* scriptHeapResize(ScriptHeap* heap, void* block, size_t bytes, bool refusable = true) noexcept;
// The bytes the block holds (at least those asked for).
size_t scriptHeapBlockSize(const void* block) noexcept;
// The bytes the heap holds and has charged: its slabs and large blocks'
// pages (0 under the sanitizer fallback).
size_t scriptHeapHeldBytes(const ScriptHeap* heap) noexcept;

// Test seam: heaps made from now on (while set) charge each small block at
// its class's bytes instead of their slabs' pages, so that the account
// meets its budget at the last bytes whatever room the slabs have left:
// for the tests that drive the host's entries at every window of room.
void setScriptHeapsChargeBlocksForTests(bool charge) noexcept;

// False under the sanitizer fallback (see above).
bool scriptHeapsAreOwn() noexcept;

// SQLite's heap (shared).
ScriptHeap* sharedScriptHeap() noexcept;

// The heaps' figures, for tests and tools: the region's reserved span, the
// bytes of its slabs handed out to heaps now, and the large blocks mapped
// now and their bytes.
struct ScriptHeapRegionFigures {
  const void* base = nullptr;
  size_t bytes = 0;
  size_t slabBytesHeld = 0;
  size_t largeBlocks = 0;
  size_t largeBytes = 0;
};
ScriptHeapRegionFigures scriptHeapRegionFigures() noexcept;
// The size class a request of bytes is given, and the bytes of the slabs
// it is carved from (small requests only).
size_t scriptHeapClassBytes(size_t bytes) noexcept;
size_t scriptHeapSlabBytes(size_t bytes) noexcept;
