/*
 * Runs patterns over byte texts with PCRE2 and returns the outcome as values, throwing only when
 * memory is refused. An entry point gets a compiled pattern from a small per-thread cache; those
 * that match then check the text's length and either make one attempt or walk the successive
 * matches. Match offsets live in the match data stored beside the compiled pattern, so they must
 * be read before that pattern is matched again. The pointer compile returns lasts only until its
 * cache slot is reused or cleared, so each call compiles once and finishes with the result before
 * another pattern is compiled.
 */
#include "script/regex.h"

// Must precede the PCRE2 header: it maps the unsuffixed names to the 8-bit library, so that
// lengths and offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <chrono>
#include <memory>
#include <new>

#include "platform/script_memory.h"
#include "script/text_limits.h"

namespace regex {
namespace {

// The cache is keyed by pattern text alone, so these options must stay the same for every compile.
// Without PCRE2_DOLLAR_ENDONLY, '$' would also match just before a final newline.
constexpr uint32_t kCompileOptions = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;

std::string pcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof(buffer));
  // A negative length means that PCRE2 does not know the code or the buffer was too small; the
  // number is reported instead.
  if (length < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

RegexResult failure(std::string text) {
  RegexResult r;
  r.ok = false;
  r.error = std::move(text);
  return r;
}

// A compiled pattern with the match data sized for it.
struct Compiled {
  // An owned copy, because the caller's view may be gone by the next lookup.
  std::string pattern;
  pcre2_code* code = nullptr;
  // Every attempt with this pattern overwrites it.
  pcre2_match_data* data = nullptr;
  // The highest group number; the whole match, group 0, is not counted, so the ovector holds
  // groups + 1 pairs.
  uint32_t groups = 0;

  Compiled() = default;
  // Both copies would free the same PCRE2 blocks.
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() { release(); }
  // May be called on an empty slot, since PCRE2's free functions accept null. A null code marks
  // the slot as empty for compile.
  void release() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    data = nullptr;
    code = nullptr;
    pattern.clear();
  }
};

// PCRE2 allocates through the accounted C functions
// (platform/script_memory.h): a compiled pattern, its match data and a
// match's heap frames made while a script runs are on the script memory
// account, and a refusal is PCRE2's "no more memory" error.
void* accountedPcreAlloc(PCRE2_SIZE bytes, void*) { return accountedMalloc(bytes); }
void accountedPcreFree(void* block, void*) { accountedFree(block); }

// The last few patterns compiled on this thread, and the match context that
// carries the limits.
struct ThreadState {
  static constexpr size_t kEntries = 8;
  std::array<Compiled, kEntries> entries;
  // The slot the next new pattern takes. A cache hit does not move it, so slots are replaced in
  // order of compilation, not of use: after eight patterns fill slots 0 to 7, the ninth goes to
  // slot 0.
  size_t next = 0;
  pcre2_general_context* generalContext = nullptr;
  pcre2_compile_context* compileContext = nullptr;
  pcre2_match_context* matchContext = nullptr;

  ThreadState() {
    // The thread's contexts are the host's.
    const UnchargedMemoryScope host;
    generalContext = pcre2_general_context_create(accountedPcreAlloc, accountedPcreFree, nullptr);
    compileContext = pcre2_compile_context_create(generalContext);
    pcre2_set_newline(compileContext, PCRE2_NEWLINE_ANYCRLF);
    matchContext = pcre2_match_context_create(generalContext);
    // The limits hold for a single pcre2_match call, so a walk over many matches needs its time
    // budget as well. Passing one makes attempt return -1 with PCRE2's message.
    pcre2_set_match_limit(matchContext, kMatchLimit);
    pcre2_set_depth_limit(matchContext, kDepthLimit);
    pcre2_set_heap_limit(matchContext, kHeapLimitKiB);
  }
  // The entries are destroyed after this body has run. They can still free their blocks, because
  // PCRE2 copies the allocator functions into each block it makes.
  ~ThreadState() {
    pcre2_match_context_free(matchContext);
    pcre2_compile_context_free(compileContext);
    pcre2_general_context_free(generalContext);
  }
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;
};

ThreadState& threadState() {
  // Built on the thread's first use. No other thread reaches it through here, so the cache and
  // match data need no lock.
  thread_local ThreadState state;
  return state;
}

// The compiled pattern, from the cache or compiled now; null with error set
// when it does not compile.
const Compiled* compile(std::string_view pattern, std::string& error) {
  if (pattern.size() > kMaxPatternBytes) {
    error = "pattern longer than " + std::to_string(kMaxPatternBytes) + " bytes";
    return nullptr;
  }
  ThreadState& state = threadState();
  for (const Compiled& c : state.entries) {
    // The null test matters for the empty pattern, whose text equals that of an empty slot.
    if (c.code != nullptr && c.pattern == pattern) return &c;
  }
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions,
                    &code, &offset, state.compileContext);
  if (compiled == nullptr) {
    // A failed pattern is not cached and is compiled again on the next call.
    error = pcreMessage(code) + " at offset " + std::to_string(offset);
    return nullptr;
  }
  // The pattern's text and match data before the slot changes: a refusal
  // of either leaves the cache as it was.
  std::string text;
  pcre2_match_data* data = nullptr;
  try {
    text.assign(pattern);
  } catch (const std::bad_alloc&) {
    // No slot owns the compiled code yet, so it is freed by hand before the exception goes on.
    pcre2_code_free(compiled);
    throw;
  }
  // With a null context PCRE2 uses the allocator of the compiled pattern, so this block is
  // accounted too.
  data = pcre2_match_data_create_from_pattern(compiled, nullptr);
  if (data == nullptr) {
    pcre2_code_free(compiled);
    throw std::bad_alloc();
  }
  Compiled& slot = state.entries[state.next];
  state.next = (state.next + 1) % ThreadState::kEntries;
  // Ends the life of any pointer an earlier compile returned for this slot.
  slot.release();
  slot.code = compiled;
  slot.data = data;
  pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &slot.groups);
  slot.pattern = std::move(text);
  return &slot;
}

bool textTooLong(std::string_view text, std::string& error) {
  if (text.size() <= kMaxTextBytes) return false;
  error = "text longer than " + std::to_string(kMaxTextBytes) + " bytes";
  return true;
}

// One attempt at offset: 1 matched, 0 no match, -1 an error (error set).
int attempt(const Compiled& c, std::string_view text, size_t offset, uint32_t options,
            std::string& error) {
  const int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                             offset, options, c.data, threadState().matchContext);
  // Zero would mean an ovector too small for the groups, which match data made from the pattern
  // rules out.
  if (rc >= 0) return 1;
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  // A match's frames the script memory account refused: the caller's
  // memory error, as any refused block.
  if (rc == PCRE2_ERROR_NOMEMORY && chargingScriptMemory()) throw std::bad_alloc();
  error = pcreMessage(rc);
  return -1;
}

using Clock = std::chrono::steady_clock;

// Walks the successive matches; visit gets the ovector of each. Returns
// false with error set on a breach.
template <typename Visit>
bool iterate(const Compiled& c, std::string_view text, const RegexLimits& limits,
             std::string& error, bool& any, Visit&& visit) {
  const Clock::time_point deadline = Clock::now() + std::chrono::nanoseconds(limits.budgetNanos);
  size_t pos = 0;
  bool previousEmpty = false;
  bool first = true;
  while (pos <= text.size()) {
    // The first attempt runs whatever the budget; one long attempt is held by the match context's
    // limits, not by the clock.
    if (!first && Clock::now() > deadline) {
      error = "time budget of 1 second exceeded";
      return false;
    }
    first = false;
    int found = 0;
    // Keeps the walk moving after an empty match. For "a*" on "baa" the first match is empty at 0;
    // the retry there fails on 'b', pos becomes 1, and the search finds 1 to 3. The search at 3
    // then finds an empty match, its retry fails, and the walk ends at the end of the text.
    if (previousEmpty) {
      found = attempt(c, text, pos, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, error);
      if (found < 0) return false;
      if (found == 0) {
        if (pos == text.size()) break;
        ++pos;
      }
    }
    if (found == 0) {
      found = attempt(c, text, pos, 0, error);
      if (found < 0) return false;
      if (found == 0) break;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.data);
    any = true;
    // A visitor that stops the walk is not an error: the result is still true.
    if (!visit(ov)) break;
    // The ovector is read again after visit, so visit must leave this pattern's match data alone.
    previousEmpty = ov[0] == ov[1];
    pos = ov[1];
  }
  return true;
}

size_t resultCap(const RegexLimits& limits) {
  return limits.maxResultBytes != 0 ? limits.maxResultBytes
                                    : static_cast<size_t>(kMaxScriptTextBytes);
}

// Appends the format expanded for one match: group(n, out) appends group n
// (nothing when unset or absent), whole is the match's span.
template <typename Group>
void expandWith(std::string& out, std::string_view format, std::string_view text, size_t matchStart,
                size_t matchEnd, uint32_t groups, Group&& group) {
  for (size_t i = 0; i < format.size(); ++i) {
    const char ch = format[i];
    // A '$' that ends the format has nothing after it and is copied as it is.
    if (ch != '$' || i + 1 == format.size()) {
      out.push_back(ch);
      continue;
    }
    const char next = format[i + 1];
    if (next == '$') {
      out.push_back('$');
      ++i;
    } else if (next == '&') {
      group(0);
      ++i;
    } else if (next == '`') {
      // Everything from the start of the text, not just from the previous match.
      out.append(text.substr(0, matchStart));
      ++i;
    } else if (next == '\'') {
      out.append(text.substr(matchEnd));
      ++i;
    } else if (next >= '1' && next <= '9') {
      uint32_t n = static_cast<uint32_t>(next - '0');
      i += 1;
      // Two digits name a group when that group exists; else the second
      // digit is text.
      if (i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9') {
        // With 3 groups "$12" is group 1 followed by the text "2"; with 12 groups it is group 12.
        const uint32_t two = n * 10 + static_cast<uint32_t>(format[i + 1] - '0');
        if (two <= groups) {
          n = two;
          ++i;
        }
      }
      group(n);
    } else if (next == '0' && i + 2 < format.size() && format[i + 2] >= '1' &&
               format[i + 2] <= '9') {
      // "$01".."$09".
      group(static_cast<uint32_t>(format[i + 2] - '0'));
      i += 2;
    } else {
      // Only the '$' is copied and i stays on it, so the character after it is handled on the next
      // turn: "$x" gives "$x".
      out.push_back(ch);
    }
  }
}

// Appends the format expanded for the match whose ovector is ov.
void expandFormat(std::string& out, std::string_view format, std::string_view text,
                  const PCRE2_SIZE* ov, uint32_t groups) {
  expandWith(out, format, text, ov[0], ov[1], groups, [&](uint32_t n) {
    // The test of n comes first, as a pair past the last group lies outside the ovector. "$7" with
    // 2 groups adds nothing.
    if (n > groups || ov[2 * n] == PCRE2_UNSET) return;
    out.append(text.substr(ov[2 * n], ov[2 * n + 1] - ov[2 * n]));
  });
}

// Copies the groups of the last match into out as one more match.
void appendGroups(const Compiled& c, MatchList& out) {
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.data);
  // Unset groups are stored too, so each match adds exactly stride spans and MatchList can find
  // match k by multiplication.
  for (uint32_t n = 0; n <= c.groups; ++n) {
    if (ov[2 * n] == PCRE2_UNSET)
      out.spans.push_back(MatchSpan{kUnsetGroup, kUnsetGroup});
    else
      out.spans.push_back(MatchSpan{ov[2 * n], ov[2 * n + 1]});
  }
}

// The stride belongs to the pattern, so it is set even when no match follows.
void resetList(const Compiled& c, MatchList& out) {
  out.stride = c.groups + 1;
  out.spans.clear();
}

}  // namespace

RegexResult matchWhole(std::string_view pattern, std::string_view text, const RegexLimits&) {
  std::string error;
  const Compiled* c = compile(pattern, error);
  // Whichever check fails has already set error.
  if (c == nullptr || textTooLong(text, error)) return failure(std::move(error));
  // PCRE2 must know about the end while it matches: "a|ab" on "ab" first tries "a", then
  // backtracks to "ab". Testing the end of an ordinary match would see only "a" and say no.
  const int found = attempt(*c, text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, error);
  if (found < 0) return failure(std::move(error));
  RegexResult r;
  r.matched = found == 1;
  return r;
}

RegexResult search(std::string_view pattern, std::string_view text, const RegexLimits&) {
  std::string error;
  const Compiled* c = compile(pattern, error);
  if (c == nullptr || textTooLong(text, error)) return failure(std::move(error));
  const int found = attempt(*c, text, 0, 0, error);
  if (found < 0) return failure(std::move(error));
  RegexResult r;
  r.matched = found == 1;
  return r;
}

RegexResult forEachMatch(std::string_view pattern, std::string_view text,
                         const std::function<bool(const MatchSpan&)>& visit,
                         const RegexLimits& limits) {
  std::string error;
  const Compiled* c = compile(pattern, error);
  if (c == nullptr || textTooLong(text, error)) return failure(std::move(error));
  bool any = false;
  const bool ok = iterate(*c, text, limits, error, any, [&](const PCRE2_SIZE* ov) {
    return visit(MatchSpan{ov[0], ov[1]});
  });
  if (!ok) return failure(std::move(error));
  RegexResult r;
  r.matched = any;
  return r;
}

RegexResult replaceAll(std::string_view pattern, std::string_view text, std::string_view format,
                       std::string& out, const RegexLimits& limits) {
  std::string error;
  const Compiled* c = compile(pattern, error);
  if (c == nullptr || textTooLong(text, error)) return failure(std::move(error));
  const size_t cap = resultCap(limits);
  std::string result;
  // End of the last match replaced. For "b" in "abc" with format "[$&]", the visit appends "a" and
  // "[b]" and sets this to 2; the tail "c" follows after the walk, giving "a[b]c".
  size_t copied = 0;
  bool any = false;
  bool tooLong = false;
  const bool ok = iterate(*c, text, limits, error, any, [&](const PCRE2_SIZE* ov) {
    result.append(text.substr(copied, ov[0] - copied));
    expandFormat(result, format, text, ov, c->groups);
    copied = ov[1];
    tooLong = result.size() > cap;
    // Stopping here still makes iterate return true, so tooLong alone tells an oversized result
    // from a finished one.
    return !tooLong;
  });
  if (!ok) return failure(std::move(error));
  if (!tooLong) {
    result.append(text.substr(copied));
    tooLong = result.size() > cap;
  }
  if (tooLong) return failure("result longer than " + std::to_string(cap) + " bytes");
  // The text is not read after this point, so it may be a view of out itself.
  out = std::move(result);
  RegexResult r;
  r.matched = any;
  return r;
}

RegexResult checkPattern(std::string_view pattern) {
  std::string error;
  // A pattern that compiles stays in the cache for the next call to use.
  if (compile(pattern, error) == nullptr) return failure(std::move(error));
  return RegexResult{};
}

RegexResult firstMatch(std::string_view pattern, std::string_view text, MatchList& out) {
  MatchCursor cursor;
  return nextMatch(pattern, text, cursor, out);
}

RegexResult collectMatches(std::string_view pattern, std::string_view text, size_t maxMatches,
                           MatchList& out, const RegexLimits& limits) {
  std::string error;
  const Compiled* c = compile(pattern, error);
  if (c == nullptr || textTooLong(text, error)) return failure(std::move(error));
  resetList(*c, out);
  bool any = false;
  const bool ok = iterate(*c, text, limits, error, any, [&](const PCRE2_SIZE*) {
    appendGroups(*c, out);
    // Tested after the match is stored: with maxMatches 2 the second visit ends the walk.
    return maxMatches == 0 || out.count() < maxMatches;
  });
  if (!ok) {
    // Matches gathered before the error are dropped, so a failed walk never leaves a partial list.
    out.spans.clear();
    return failure(std::move(error));
  }
  RegexResult r;
  r.matched = any;
  return r;
}

// Makes one turn of iterate with its state in the cursor. Nothing is kept in the match data
// between calls, so other patterns may run in between, but the pattern and text must stay the same
// for the cursor to make sense.
RegexResult nextMatch(std::string_view pattern, std::string_view text, MatchCursor& cursor,
                      MatchList& out) {
  std::string error;
  const Compiled* c = compile(pattern, error);
  if (c == nullptr || textTooLong(text, error)) return failure(std::move(error));
  // A bad pattern or an overlong text returns before this and leaves out as it was.
  resetList(*c, out);
  RegexResult r;
  if (cursor.done || cursor.pos > text.size()) {
    cursor.done = true;
    return r;
  }
  int found = 0;
  if (cursor.previousEmpty) {
    found = attempt(*c, text, cursor.pos, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, error);
    if (found < 0) return failure(std::move(error));
    if (found == 0) {
      if (cursor.pos == text.size()) {
        cursor.done = true;
        return r;
      }
      // No non-empty match starts here, so the ordinary search below begins one byte on.
      ++cursor.pos;
    }
  }
  if (found == 0) {
    found = attempt(*c, text, cursor.pos, 0, error);
    if (found < 0) return failure(std::move(error));
    if (found == 0) {
      cursor.done = true;
      return r;
    }
  }
  appendGroups(*c, out);
  cursor.previousEmpty = out.spans[0].start == out.spans[0].end;
  cursor.pos = out.spans[0].end;
  r.matched = true;
  return r;
}

void appendExpandedFormat(std::string& out, std::string_view format, std::string_view text,
                          const MatchSpan* groups, size_t stride) {
  // The stride counts the whole match, so it must be at least 1; a stride of 4 means groups 1 to
  // 3.
  const uint32_t count = static_cast<uint32_t>(stride - 1);
  expandWith(out, format, text, groups[0].start, groups[0].end, count, [&](uint32_t n) {
    if (n > count || groups[n].start == kUnsetGroup) return;
    out.append(text.substr(groups[n].start, groups[n].end - groups[n].start));
  });
}

// Clears only the calling thread's entries and must not run from a visitor, whose walk still uses
// its compiled pattern.
void clearPatternCache() {
  for (Compiled& c : threadState().entries) c.release();
}

}  // namespace regex
