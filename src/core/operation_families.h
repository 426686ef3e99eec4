// The start-up step that fills the script engine's dispatch tables.
#pragma once

// Installs the operation families of every layer (script, module and
// mission today; campaign, net and the others as their families are built). Run once at
// start-up, before any module script runs; a clash between families is a
// fatal error there. Also installs the loops over game records (parties,
// agents, mission objects, players, dictionary keys).
void installOperationFamilies();
