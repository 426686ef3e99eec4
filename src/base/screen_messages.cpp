/*
 * Turns language lines and typed arguments into message texts, and passes finished messages to a
 * single observer shared by the whole process. Formatting never touches the observer, so a text
 * can be built with none installed.
 */
#include "base/screen_messages.h"

#include <string>

#include "base/language_strings.h"

namespace {

// A plain pointer without a lock: do not swap it while another thread may be displaying a message.
ScreenMessageObserver gScreenMessageObserver = nullptr;

}  // namespace

ScreenMessageObserver setScreenMessageObserver(ScreenMessageObserver observer) {
  const ScreenMessageObserver previous = gScreenMessageObserver;
  gScreenMessageObserver = observer;
  return previous;
}

void displayScreenMessage(const EngineString& text, uint32_t colour) {
  if (gScreenMessageObserver != nullptr) gScreenMessageObserver(text, colour);
}

bool fillMessageFormat(std::string_view format, std::initializer_list<MessageArgument> arguments, std::string& out) {
  // Collected apart from out, so a mismatch found halfway leaves out as it was.
  std::string text;
  const MessageArgument* next = arguments.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      text.push_back(format[i]);
      continue;
    }
    // A closing lone '%' fails: "50%" is refused, "50%%" gives "50%".
    if (i + 1 >= format.size()) return false;
    const char conversion = format[++i];
    if (conversion == '%') {
      text.push_back('%');
    } else if (conversion == 'd' && next != arguments.end() && std::holds_alternative<int64_t>(*next)) {
      // next advances only after its type matched: "%d of %s" with 3 and "x" gives "3 of x"; with
      // "x" first it fails at %d.
      text += std::to_string(std::get<int64_t>(*next++));
    } else if (conversion == 's' && next != arguments.end() && std::holds_alternative<std::string_view>(*next)) {
      text += std::get<std::string_view>(*next++);
    } else {
      return false;
    }
  }
  if (next != arguments.end()) return false;
  out = std::move(text);
  return true;
}

EngineString formatLanguageMessage(std::string_view key, std::initializer_list<MessageArgument> arguments) {
  const EngineString keyText = toEngineString(key);
  std::string text;
  // The view is used up within this expression, so it must not be kept for later.
  if (!fillMessageFormat(lookupLanguageString(keyText).view(), arguments, text)) return keyText;
  return toEngineString(text);
}
