// The sound and music track tables as the script engine's id checks see
// them.
//
// Until the sound table is built this is its empty-world form: no sounds.
// The music track table is always empty on this server.
#pragma once

#include <cstdint>

int32_t soundCount();
int32_t musicTrackCount();
