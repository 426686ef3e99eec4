#include "module/ops/families.h"

void installModuleOperationFamilies() {
  installResultTextOperations();
  installFloatMathOperations();
  installRegexOperations();
}
