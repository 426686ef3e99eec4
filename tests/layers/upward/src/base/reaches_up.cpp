// A base file that includes a header of a higher layer: the layer check must
// refuse this tree.
#include "script/operation.h"
