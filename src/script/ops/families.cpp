/*
 * Runs the script layer's family installers one after another; a new family needs its install call
 * added here.
 */
#include "script/ops/families.h"

void installScriptOperationFamilies() {
  installComparisonOperations();
  installArithmeticOperations();
  installFixedPointOperations();
  installTriggerParamOperations();
  installPositionOperations();
  installFixedAnswerOperations();
  installBitwiseOperations();
  installEngineFlagOperations();
}
