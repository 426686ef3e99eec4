// The script loops over the mission's records:
//   try_for_agents: operand 1 takes each agent in use. With a position
//     register (operand 2) and a radius in fixed point (operand 3) only the
//     agents within the radius of the register's origin; with operand 4
//     nonzero they come from the agent grid's query, in its order.
//   try_for_prop_instances: operand 1 takes each mission object in use;
//     operand 2 (above 0) keeps only that scene prop kind, operand 3 (above
//     0) only mission-object kind operand 3 - 1.
// The filters are read anew at every step and the bounds at every test, so a
// body that changes them changes the loop.
#pragma once

// Installs both loops for their openers (called once at start-up).
void installMissionRecordLoops();
