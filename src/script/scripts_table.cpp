/*
 * Defines the global scripts table with an explicit place in the initialisation order.
 */
#include "script/scripts_table.h"

#include "platform/init_order.h"

std::vector<Script> gScripts TOLVARK_INIT_ORDER(kInitScripts);
