#include "script/scripts_table.h"

std::vector<Script> gScripts;
