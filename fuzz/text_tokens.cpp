// Token expansion of hostile text: any bytes, any nesting. Property: the
// output never exceeds the text cap, and a text without braces or carets
// comes out unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/engine_string.h"
#include "script/registers.h"
#include "script/text_limits.h"
#include "script/text_registers.h"
#include "script/text_tokens.h"
#include "settings/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    bSuppressScriptErrors = true;
    // Registers that make expansions grow: a 1 MiB text and one holding
    // tokens of its own.
    gStringRegisters[1].assignStdString(std::string(1 << 20, 'x'));
    gStringRegisters[2].assignCString("{s1}{reg5}^");
    gRegisters[5] = 12;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool escape : {false, true}) {
    EngineString out;
    expandTextTokens(out, text, escape);
    if (out.length() > kMaxScriptTextBytes) std::abort();
    if (!escape && text.find('{') == std::string_view::npos &&
        text.find('^') == std::string_view::npos && size <= static_cast<size_t>(kMaxScriptTextBytes) &&
        out.view() != text) {
      std::abort();
    }
  }
  return 0;
}
