// The refill of the troops' inventories after a new game or a load. The
// inventory rules of the party and troop operations are not built yet: the
// inventories stay as the module gives them.
#include "campaign/game.h"

void Game::refreshTroopInventories() {}
