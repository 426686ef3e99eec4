#include "script/extension_context.h"

#include "base/version.h"
#include "platform/init_order.h"

ExtensionContext gExtensionContext TOLVARK_INIT_ORDER(kInitExtensionContext);

ExtensionContext::ExtensionContext() : title(kProgramTitle) {}
ExtensionContext::~ExtensionContext() = default;
