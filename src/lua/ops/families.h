// The operation families of the Lua layer: the operations on the main Lua
// state's stack and the calls into Lua. Installed by installOperationFamilies
// in core after the lower layers' families.
#pragma once

void installLuaStackOperations();

void installLuaOperationFamilies();
