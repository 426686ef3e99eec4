// The tables that script reloads of the troops, item kinds and parties
// replaced. They stay alive until the next campaign frame begins, so that
// code that ran the reloading script may still use its references into
// them until it returns.
#pragma once

// Frees the replaced tables; called where nothing holds a reference into
// them (the start of a campaign frame).
void releaseReplacedReloadTables();
