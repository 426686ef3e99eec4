/*
 * Installs the Lua layer's single operation family, the stack operations.
 */
#include "lua/ops/families.h"

void installLuaOperationFamilies() { installLuaStackOperations(); }
