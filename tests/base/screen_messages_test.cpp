// The player messages' formats: a language line is used only when its
// conversions are exactly the message's arguments; otherwise the key shows.
#include <gtest/gtest.h>

#include <string>

#include "base/language_strings.h"
#include "base/screen_messages.h"

namespace {

struct MessageFormatCase {
  const char* line;
  const char* want;
};

TEST(ScreenMessages, FormatsOnlyMatchingConversions) {
  // Every case fills the key "ui_test_key" with the number 3 and the name "Axe".
  const MessageFormatCase kMessageFormatRows[] = {
      {"ui_test_key|Got %d x %s.", "Got 3 x Axe."},
      {"ui_test_key|100%% sure: %d %s", "100% sure: 3 Axe"},
      {"ui_test_key|%s then %d", "ui_test_key"},      // wrong order
      {"ui_test_key|Only %d", "ui_test_key"},         // too few conversions
      {"ui_test_key|%d %s %s", "ui_test_key"},        // one too many: no stray read
      {"ui_test_key|%d %s %n", "ui_test_key"},        // a conversion of no argument
      {"ui_test_key|%x %s", "ui_test_key"},
      {"ui_test_key|%d %s trailing %", "ui_test_key"},  // a lone % at the end
  };
  for (const MessageFormatCase& c : kMessageFormatRows) {
    gLanguageStrings.clear();
    addLanguageLine(c.line);
    EXPECT_EQ(std::string(formatLanguageMessage("ui_test_key", {int64_t{3}, std::string_view("Axe")}).view()), c.want)
        << c.line;
  }
  gLanguageStrings.clear();
  EXPECT_EQ(std::string(formatLanguageMessage("ui_missing", {int64_t{3}}).view()), "ui_missing");
}

TEST(ScreenMessages, ObserverSeesEachMessage) {
  static std::string seen;
  seen.clear();
  const ScreenMessageObserver previous = setScreenMessageObserver(
      [](const EngineString& text, uint32_t colour) { seen += std::to_string(colour) + ":" + std::string(text.view()); });
  displayScreenMessage(EngineString::fromCString("hi"), 0x10u);
  EXPECT_EQ(seen, "16:hi");
  setScreenMessageObserver(previous);
  displayScreenMessage(EngineString::fromCString("unseen"), 0x10u);
  EXPECT_EQ(seen, "16:hi");
}

}  // namespace
