// The extension layer's context object. So far it holds the program title,
// which the per-user path builders use as the folder name and the start-up
// logs in its version line.
#pragma once

#include "base/engine_string.h"

class ExtensionContext {
 public:
  ExtensionContext();
  ~ExtensionContext();
  ExtensionContext(const ExtensionContext&) = delete;
  ExtensionContext& operator=(const ExtensionContext&) = delete;

  // "Quellmark Tolvark YOT2"; never changed after construction.
  EngineString title;
};

extern ExtensionContext gExtensionContext;
