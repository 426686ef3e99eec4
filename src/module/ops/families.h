// The operation families of the module layer: operations that read the
// module's records (strings, ...). Installed by installOperationFamilies in
// core after the script layer's families.
#pragma once

void installResultTextOperations();
void installDictionaryOperations();
void installArrayOperations();
void installFloatMathOperations();
void installRegexOperations();
void installSkinSkeletonOperations();

void installModuleOperationFamilies();
