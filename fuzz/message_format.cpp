// The checked message formatter: any language line as the format of a
// message with up to three arguments. The first byte chooses the arguments
// (bits 0-1 their count, bits 2-4 each one's kind: 0 a number, 1 a name);
// the numbers and names come from the next bytes; the rest is the line.
// Nothing outside the arguments is read (the sanitizers watch), and the text
// is either the key or exactly the format with each %d and %s replaced by
// its argument in order and each %% by %.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/language_strings.h"
#include "base/screen_messages.h"
#include "fuzz_input.h"

namespace {

constexpr std::string_view kMessageKey = "ui_fuzz_message";

// The expected text, walked by hand; false when the format does not take
// exactly these arguments in order.
bool expectedMessage(std::string_view format, const std::vector<std::string>& shown,
                     const std::vector<bool>& isNumber, std::string& out) {
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    if (i + 1 == format.size()) return false;
    const char c = format[++i];
    if (c == '%') {
      out.push_back('%');
    } else if ((c == 'd' || c == 's') && next < shown.size() && isNumber[next] == (c == 'd')) {
      out += shown[next++];
    } else {
      return false;
    }
  }
  return next == shown.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  size_t at = 1;
  const size_t count = choice & 3u;
  std::vector<std::string> names;
  std::vector<std::string> shown;
  std::vector<bool> isNumber;
  std::vector<int64_t> numbers;
  for (size_t k = 0; k < count && k < 3; ++k) {
    const bool number = ((choice >> (2 + k)) & 1u) == 0;
    isNumber.push_back(number);
    if (number) {
      int64_t v = 0;
      const size_t n = size - at < sizeof v ? size - at : sizeof v;
      std::memcpy(&v, data + at, n);
      at += n;
      numbers.push_back(v);
      shown.push_back(std::to_string(v));
    } else {
      const size_t n = at < size ? data[at++] % 8 : 0;
      const size_t take = size - at < n ? size - at : n;
      names.emplace_back(reinterpret_cast<const char*>(data + at), take);
      at += take;
      shown.push_back(names.back());
    }
  }
  const std::string_view format = fuzz::asText(data + at, size - at);

  // Arguments that live only for this call, so a stray read past them shows.
  std::vector<MessageArgument> arguments;
  size_t nextNumber = 0;
  size_t nextName = 0;
  for (bool number : isNumber) {
    if (number) {
      arguments.emplace_back(numbers[nextNumber++]);
    } else {
      arguments.emplace_back(std::string_view(names[nextName++]));
    }
  }
  const auto fill = [&](auto&& call) {
    switch (arguments.size()) {
      case 0: return call({});
      case 1: return call({arguments[0]});
      case 2: return call({arguments[0], arguments[1]});
      default: return call({arguments[0], arguments[1], arguments[2]});
    }
  };

  std::string expected;
  const bool accepted = expectedMessage(format, shown, isNumber, expected);
  std::string filled = "unchanged";
  const bool filledOk = fill([&](std::initializer_list<MessageArgument> a) { return fillMessageFormat(format, a, filled); });
  fuzz::require(filledOk == accepted, "the format is accepted exactly when it takes these arguments");
  fuzz::require(accepted ? filled == expected : filled == "unchanged", "the text is the filled format, or untouched");

  // Through the language strings: a line without a line break is the format
  // of the key; the message is the filled text or the key itself.
  if (format.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos && format.size() < 1000) {
    gLanguageStrings.clear();
    addLanguageLine(std::string(kMessageKey) + "|" + std::string(format));
    const EngineString& line = lookupLanguageString(EngineString(std::string(kMessageKey).c_str()));
    std::string viaLine;
    const bool lineAccepted = expectedMessage(line.view(), shown, isNumber, viaLine);
    const EngineString message =
        fill([&](std::initializer_list<MessageArgument> a) { return formatLanguageMessage(kMessageKey, a); });
    fuzz::require(message.view() == (lineAccepted ? std::string_view(viaLine) : kMessageKey),
                  "a message is its filled line or its key");
  }
  return 0;
}
