// A folder stream (opendir, fdopendir) closed however its reader leaves:
// a name's block that the script memory account refuses must not leave the
// stream, its buffer and its descriptor open.
#pragma once

#include <dirent.h>

#include <memory>

namespace platform {

struct CloseFolderStream {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using OpenFolderStream = std::unique_ptr<DIR, CloseFolderStream>;

}  // namespace platform
