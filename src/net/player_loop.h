// The script loop over the connected players (try_for_players): operand 1
// takes each player slot whose player is connected, in slot order; operand
// 2 nonzero starts at slot 1, skipping the server's own player. The loop
// runs while the slot is below iNumPlayersLimit, read at every test.
#pragma once

// Installs the loop for its opener (called once at start-up).
void installPlayerLoop();
