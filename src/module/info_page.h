// Info pages (info_pages.txt, optional): texts with notes. The game object
// owns the table; without the file there are none.
//
// File form of one page: string id | string name | string text (both texts
// with '_' read as ' ').
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "module/note_block.h"

class Stream;

struct InfoPage {
  EngineString name;
  EngineString text;
  EngineString id;
  NoteBlock notes;

  void read(Stream& stream);
  // The language string of the id, else the stored name.
  EngineString displayName() const;
};

// A module without info_pages.txt gets an empty table, silently.
void loadInfoPages(std::vector<InfoPage>& pages);
