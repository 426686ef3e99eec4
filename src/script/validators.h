// Operand checks of the script layer; each reports its own script error when
// it refuses. The id checks of records live with the records
// (<subsystem>/id_checks.h) and build on checkIdBelow.
#pragma once

#include <cstdint>

class EngineString;

// Report the refusals of the checks below and answer false.
bool refuseId(int32_t id, const char* message);
bool refuseRegisterId(int32_t id);

// 0 <= id < count; otherwise reports the message (a format with one %d, the
// id) and answers false. Inline: most operations check one or more ids, and
// the test is one comparison.
inline bool checkIdBelow(int32_t id, int32_t count, const char* message) {
  if (id >= 0 && id < count) [[likely]] return true;
  return refuseId(id, message);
}

// 0 <= id < 128 (the register count); otherwise reports "Invalid Register
// ID: %d".
inline bool checkRegisterId(int32_t id) {
  if (static_cast<uint32_t>(id) < 128u) [[likely]] return true;
  // The refusal is always false: said here, a caller keeps nothing for
  // after it.
  refuseRegisterId(id);
  return false;
}
bool checkCompatibilityBreakAllowed();
// Refuses names with any of < > : " / \ | ? *; otherwise trims the name,
// strips its leading dots and trims again, in place, and refuses what is left
// when it is empty.
bool checkFilePath(EngineString& name);
