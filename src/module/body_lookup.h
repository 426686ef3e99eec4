// The body a module record names (scene prop kinds, flora meshes), looked up
// among the registered resources. Each record kind decides first which names
// mean "no body"; this lookup handles the rest.
#pragma once

class Body;
class EngineString;

// The registered body of exactly that name. When there is none, the warning
// "Failed to get body %s" is logged once per name and the first registered
// body stands in for it; with no body registered at all, nullptr.
const Body* findModuleBody(const EngineString& name);
