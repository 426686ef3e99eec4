// Empty-world form of the sound table counts.
#include "scene/script_services.h"

int32_t soundCount() { return 0; }
int32_t musicTrackCount() { return 0; }
