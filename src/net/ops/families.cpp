#include "net/ops/families.h"

void installNetOperationFamilies() { installExtensionCoreOperations(); }
