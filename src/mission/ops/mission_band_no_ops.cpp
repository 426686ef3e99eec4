// The statements of the mission band (1700-1999) that are accepted and do
// nothing: each succeeds. The band's other unhandled opcodes are not these:
// they go on to the extension dispatcher.
#include "mission/ops/families.h"
#include "script/dispatch.h"
#include "script/opcodes.h"

namespace {

// Every row pairs one opcode with the same shared handler, operationDoesNothing, so being listed
// here is the only thing that sets these opcodes apart. The list has gaps that matter: 1980 to
// 1999 run without a break, but 1979 has no row, so this table makes no claim on it. To give one
// of these opcodes real behaviour, replace its handler or move the row to another family, so that
// it is not registered twice.
constexpr OperationRow kMissionBandNoOpRows[] = {
    {op::no_effect_1789, operationDoesNothing}, {op::no_effect_1808, operationDoesNothing},
    {op::no_effect_1822, operationDoesNothing}, {op::no_effect_1823, operationDoesNothing},
    {op::no_effect_1882, operationDoesNothing}, {op::no_effect_1885, operationDoesNothing},
    {op::no_effect_1886, operationDoesNothing}, {op::no_effect_1887, operationDoesNothing},
    {op::no_effect_1960, operationDoesNothing}, {op::no_effect_1961, operationDoesNothing},
    {op::no_effect_1964, operationDoesNothing}, {op::no_effect_1965, operationDoesNothing},
    {op::no_effect_1968, operationDoesNothing}, {op::no_effect_1975, operationDoesNothing},
    {op::no_effect_1978, operationDoesNothing}, {op::no_effect_1980, operationDoesNothing},
    {op::no_effect_1981, operationDoesNothing}, {op::no_effect_1982, operationDoesNothing},
    {op::no_effect_1983, operationDoesNothing}, {op::no_effect_1984, operationDoesNothing},
    {op::no_effect_1985, operationDoesNothing}, {op::no_effect_1986, operationDoesNothing},
    {op::no_effect_1987, operationDoesNothing}, {op::no_effect_1988, operationDoesNothing},
    {op::no_effect_1989, operationDoesNothing}, {op::no_effect_1990, operationDoesNothing},
    {op::no_effect_1991, operationDoesNothing}, {op::no_effect_1992, operationDoesNothing},
    {op::no_effect_1993, operationDoesNothing}, {op::no_effect_1994, operationDoesNothing},
    {op::no_effect_1995, operationDoesNothing}, {op::no_effect_1996, operationDoesNothing},
    {op::no_effect_1997, operationDoesNothing}, {op::no_effect_1998, operationDoesNothing},
    {op::no_effect_1999, operationDoesNothing},
};

}  // namespace

// The table has internal linkage, so this function is its only way out of the file; until
// installMissionOperationFamilies calls it, none of the rows are registered.
void installMissionBandNoOpOperations() { installOperationFamily("mission band no-ops", kMissionBandNoOpRows); }
