#include "script/extension_context.h"

#include "base/version.h"

ExtensionContext gExtensionContext;

ExtensionContext::ExtensionContext() : title(kProgramTitle) {}
ExtensionContext::~ExtensionContext() = default;
