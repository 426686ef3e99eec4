#include "core/operation_families.h"

#include "mission/ops/families.h"
#include "module/ops/families.h"
#include "net/ops/families.h"
#include "script/ops/families.h"

void installOperationFamilies() {
  installScriptOperationFamilies();
  installModuleOperationFamilies();
  installMissionOperationFamilies();
  installNetOperationFamilies();
}
