// Operand checks of the script layer; each reports its own script error when
// it refuses. The id checks of records live with the records
// (<subsystem>/id_checks.h) and build on checkIdBelow.
#pragma once

#include <cstdint>

class EngineString;

// 0 <= id < count; otherwise reports the message (a format with one %d, the
// id) and answers false.
bool checkIdBelow(int32_t id, int32_t count, const char* message);

bool checkRegisterId(int32_t id);
bool checkCompatibilityBreakAllowed();
// Refuses names with any of < > : " / \ | ? *; otherwise trims the name,
// strips its leading dots and trims again, in place, and refuses what is left
// when it is empty.
bool checkFilePath(EngineString& name);
