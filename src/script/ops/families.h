// The operation families of the script layer: operations that touch only
// script state. Each family is one file with a table of rows and one
// install function.
#pragma once

void installComparisonOperations();
void installArithmeticOperations();
void installFixedPointOperations();
void installTriggerParamOperations();
void installPositionOperations();
void installFixedAnswerOperations();
void installBitwiseOperations();
void installEngineFlagOperations();

// Installs every family of the script layer (see installOperationFamilies
// in core for all layers).
void installScriptOperationFamilies();
