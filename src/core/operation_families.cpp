#include "core/operation_families.h"

#include "script/ops/families.h"

void installOperationFamilies() { installScriptOperationFamilies(); }
