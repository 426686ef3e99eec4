// The expression parser on arbitrary text: it either evaluates or returns
// the parser's message (never an empty one), and never crashes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "script/extension_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> message = gExtensionContext.evaluateExpression(text);
  if (message.has_value() && message->empty()) std::abort();
  return 0;
}
