// Including a lower layer is allowed.
#include "base/engine_string.h"
