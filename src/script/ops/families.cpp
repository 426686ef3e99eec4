#include "script/ops/families.h"

void installScriptOperationFamilies() {
  installComparisonOperations();
  installArithmeticOperations();
  installFixedAnswerOperations();
}
