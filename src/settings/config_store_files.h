// The small file operations of the configuration store and the ini
// documents: the platform's atomic replace, copy and remove (see
// platform/files.h). Paths are logical ('\\' between components).
#pragma once

#include "platform/files.h"

namespace config_files {

using platform::copyFile;
using platform::removeFile;
using platform::replaceFile;

}  // namespace config_files
