// The operation families of the campaign layer: operations that reach the
// game object as a whole. Installed by installOperationFamilies in core.
#pragma once

void installSavegameOperations();

void installCampaignOperationFamilies();
