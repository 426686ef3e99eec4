// Each family of operations installs its handlers in the dispatch tables.
#pragma once

void registerComparisonOperations();
void registerArithmeticOperations();

// Installs every family; run once when the program starts.
inline void registerOperationFamilies() {
  registerComparisonOperations();
  registerArithmeticOperations();
}
