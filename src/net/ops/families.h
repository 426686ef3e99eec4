// The operation families of the network layer: operations that reach the
// network services (web requests) besides the layers below. Installed by
// installOperationFamilies in core.
#pragma once

void installExtensionCoreOperations();

void installNetOperationFamilies();
