# Fails when code in src/ allocates around the process's accounted allocator
# (src/platform/script_memory.h) other than where the list below names the
# place and says why.
#
#   cmake -DROOT=<tree> [-DPLANT=<file>|<line>] [-DEXTRA_ALLOW=<entry>]
#         [-DLIST_CHECK=OFF] -P CheckAllocations.cmake
#
# Every block the server makes comes from operator new (replaced in
# src/platform/script_memory.cpp, which charges what a script makes to the
# script memory account) or from the account's C functions (accountedMalloc,
# accountedRealloc, accountedFree; scriptBlockResize for the Lua states and
# SQLite); a C library with allocator hooks is given them. What the scan
# refuses: the C library's own allocation functions (malloc, calloc,
# realloc, free, aligned_alloc, posix_memalign, memalign, valloc, strdup,
# ...), mapped memory (mmap), a Lua state not made by newSandboxedState
# (lua_newstate, luaL_newstate), PCRE2's contexts and patterns, SQLite's
# allocator configuration and libcurl's set-up, each of which decides where
# a library's blocks come from. Also refused: a charge added to the script
# memory account's count other than through drawFor (which every draw a
# refusal may stop passes) or a listed
# charge that is never refused.
#
# Each entry of the list is "file|text|count|reason": the file holds exactly
# count refused lines that hold text, and every refused line is held by an
# entry. A new call, a second copy of a listed call or an entry whose call is
# gone fails the scan. PLANT and EXTRA_ALLOW serve the tests that see the
# scan refuse each pattern (as in CheckFileOpens.cmake).
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -P CheckAllocations.cmake")
endif()

set(allocations
    "(^|[^a-zA-Z_0-9.>])(std::|::)?(malloc|calloc|realloc|reallocarray|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup)[ \t]*\\("
    "(^|[^a-zA-Z_0-9])(::)?mmap[ \t]*\\("
    "luaL?_newstate[ \t]*\\("
    "pcre2_(compile|general_context_create|compile_context_create|match_context_create|match_data_create|match_data_create_from_pattern)[ \t]*\\("
    "sqlite3_config[ \t]*\\("
    "curl_global_init[a-z_]*[ \t]*\\("
    "(^|[^a-zA-Z_0-9.>])draw[ \t]*\\([a-zA-Z_]"
    "gCounted\\.(fetch_add|compare_exchange_weak|compare_exchange_strong|exchange|store)[ \t]*\\(")

# file|text the line holds|how many lines hold it|why it may
set(allowed
  # The allocator itself.
  "src/platform/script_memory.cpp|std::malloc(bytes + kHeader)|3|the accounted allocator takes its blocks from the C library (takeReal, and operator new's own two paths: outside every script scope and charged)"
  "src/platform/script_memory.cpp|::posix_memalign(&real, alignment, bytes + alignment)|1|the accounted allocator's over-aligned blocks"
  "src/platform/script_memory.cpp|std::free(real)|2|the accounted allocator gives back a block whose charge was refused"
  "src/platform/script_memory.cpp|std::free(static_cast<char*>(block) - header->offset)|1|the accounted allocator's free"
  "src/platform/script_memory.cpp|std::realloc(real, bytes + kHeader)|2|accountedRealloc"
  "src/platform/script_memory.cpp|std::free(block)|1|cLibraryScriptBlockResize, the scripts' heaps under the sanitizer fallback"
  "src/platform/script_memory.cpp|std::realloc(block, bytes)|1|cLibraryScriptBlockResize, the scripts' heaps under the sanitizer fallback"
  "src/platform/script_heap.cpp|void* pages = ::mmap(nullptr, bytes|1|the scripts' heap: its region, the region's records and its large blocks, each charged per slab or page"
  # The count's additions: the draw (only drawFor calls it) and the
  # charges that are never refused.
  "src/platform/script_memory.cpp|bool draw(size_t bytes, size_t limit)|1|the draw on the count itself"
  "src/platform/script_memory.cpp|gCounted.compare_exchange_weak(used, used + bytes|1|the draw on the count itself"
  "src/platform/script_memory.cpp|return draw(bytes, limitOf(refusal))|1|drawFor: every draw a refusal may stop"
  "src/platform/script_memory.cpp|gCounted.fetch_add(bytes, std::memory_order_relaxed)|2|chargeSlow: the host's steps, never refused, and drawScriptHeapPages: a scripts' heap's pages that may not be refused (a state's set-up, charged ahead)"
  "src/platform/script_memory.cpp|gCounted.fetch_add(missing, std::memory_order_relaxed)|1|chargeSlow: while an exception unwinds, never refused"
  "src/platform/script_memory.cpp|gCounted.fetch_add(now - charged, std::memory_order_relaxed)|1|cLibraryScriptBlockResize: the block the C library gave settled after its bound was drawn"
  # Blocks the C library made for us and asks us to free with free().
  "src/platform/files.cpp|std::free(real)|1|realpath's result"
  "src/platform/folders.cpp|std::free(here)|1|getcwd's result"
  "src/platform/folders.cpp|std::free(resolved)|2|realpath's results"
  "src/platform/process.cpp|std::free(resolved)|1|realpath's result (the program file a relaunch runs)"
  # Mapped memory.
  "src/platform/large_memory.cpp|::mmap(nullptr, mapped|1|the blocks of 2 MB pages: charged through chargeMappedBlock"
  "src/platform/fatal_signals.cpp|::mmap(nullptr, kAltStackSize|1|the crash handler's own stack, one of fixed size"
  "src/platform/loaded_modules.cpp|::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0)|1|a loaded library's file mapped for reading its symbols in a crash report"
  # The libraries' allocators.
  "src/lua/lua_sandbox.cpp|lua_newstate(limitedAlloc, memory.get())|1|newSandboxedState: every state allocates from a scripts' heap of its own (scriptHeapResize)"
  "src/lua/script_memory.cpp|sqlite3_config(SQLITE_CONFIG_MALLOC, &methods)|1|SQLite allocates through scriptBlockResize"
  "src/net/http_client.cpp|curl_global_init_mem(CURL_GLOBAL_DEFAULT, accountedMalloc|1|libcurl allocates through the accounted C functions"
  "src/script/regex.cpp|pcre2_general_context_create(accountedPcreAlloc, accountedPcreFree, nullptr)|1|PCRE2 allocates through the accounted C functions"
  "src/script/regex.cpp|pcre2_compile_context_create(generalContext)|1|on the accounted general context"
  "src/script/regex.cpp|pcre2_match_context_create(generalContext)|1|on the accounted general context"
  "src/script/regex.cpp|pcre2_compile(|1|with the accounted compile context"
  "src/script/regex.cpp|pcre2_match_data_create_from_pattern(compiled, nullptr)|1|on the pattern's accounted context"
  "src/lua/module_names.cpp|pcre2_compile(|1|the module's own header files at start, outside every script: the host's"
  "src/lua/module_names.cpp|pcre2_match_context_create(nullptr)|1|the module's own header files at start, the host's"
  "src/lua/module_names.cpp|pcre2_match_data_create_from_pattern(code_, nullptr)|1|the module's own header files at start, the host's")

string(REPLACE ";" "|" any_allocation "${allocations}")
include(${CMAKE_CURRENT_LIST_DIR}/ListedLines.cmake)
scan_listed_lines(faults
                  PATTERN "${any_allocation}"
                  COMMENT "^[ \t]*(//|\\*)"
                  FAULT "an allocation around the accounted allocator"
                  ENTRIES ${allowed})

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "${count} fault(s) of the allocations:\n  ${text}")
endif()
message(STATUS "every allocation goes through the accounted allocator or is listed")
