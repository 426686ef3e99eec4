/*
 * Registers the module layer's operations by running each family's installer in fixed order.
 */
#include "module/ops/families.h"

void installModuleOperationFamilies() {
  installResultTextOperations();
  installDictionaryOperations();
  installArrayOperations();
  installFloatMathOperations();
  installRegexOperations();
  installSkinSkeletonOperations();
}
