// A password the server keeps for its operator: the game, administrator and
// private passwords and the remote console's. Its text can be set, cleared,
// tested for emptiness and compared with what someone typed, but not read:
// no script is ever handed it (the operations and console words that would
// store one store the empty text instead). Only the operator's own console
// words read it back, through textForOperator; cmake/CheckSecrets.cmake
// refuses any other caller under src/.
#pragma once

#include "base/engine_string.h"

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(const EngineString& text) : text_(text) {}

  void assign(const EngineString& text) { text_.assign(text); }
  void clear() { text_.clear(); }
  bool empty() const { return text_.empty(); }
  // Byte for byte.
  bool matches(const EngineString& attempt) const { return text_.equalsString(attempt); }
  bool matches(const char* attempt) const { return text_.equals(attempt); }

  // The text, for the operator's console words that show it (get_pass,
  // get_pass_admin, get_pass_private typed by the operator).
  const EngineString& textForOperator() const { return text_; }

 private:
  EngineString text_;
};
