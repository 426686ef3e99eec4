// The operator's places: every file and folder the server reads or writes
// for the operator, listed in one place, and the one rule on where the
// storage root may lie.
//
// A module's scripts read and write everything in the storage root (the
// folder that holds every module's storage folder, one level above the
// module's own: a script's "%storage%/.." reaches it, as modules share it).
// So the root may hold none of the operator's places:
// - the server's folder (the program, Modules, the logs, the lock file, the
//   ban list, the templates, crash reports; everything a relative path
//   names), which the root may lie in but not hold;
// - the program's folders in the per-user data and configuration folders
//   (zvk_config.ini, every module's module_config.ini and savegames, the
//   registry), which the root may neither hold nor lie in;
// - the --config-path file's folder, the "-r" command file, and every file
//   or folder an operator's setting names (the engine log, the folder of
//   its archived copies), wherever the operator put them.
// The start ends (exit status 3, one line naming the rule, the setting and
// the place) when the root holds one of them; the operator's places named
// while the server runs (the day's server log folder, the ban list file)
// are refused in the root as well.
#pragma once

#include <string>
#include <vector>

#include "base/engine_string.h"

struct OperatorPlace {
  // What it is, for the refusal ("the per-user data folder", or the
  // setting's name: "sLogPath").
  const char* what;
  // Its path (logical, '\\' or '/' between names), as the server uses it.
  EngineString path;
  // True for a folder all of whose contents are the operator's: the
  // storage root may not lie inside it either.
  bool whole;
};

// Every operator's place of this start: the per-user folders (through
// userDataFolder and userConfigFolder, base/paths.h), the server's folder,
// every text setting of the operator's whose name ends in Path, Directory
// or Folder (sLogPath, sStoredLogDirectory; sStoragePath is the root
// itself) and the options that name the operator's files (configPath:
// --config-path, commandFile: -r; either empty when not given).
std::vector<OperatorPlace> operatorPlaces(const EngineString& configPath, const EngineString& commandFile);

// The refusal of a storage root (storageRootPath, base/paths.h) that holds
// one of places, or lies in a whole one: "The storage root <root>
// ([General] sStoragePath) holds <what> <path>: the storage root, which
// every module's scripts read and write, may not hold the operator's files
// nor lie among them" ("lies in" for a whole place the root lies in); empty
// when the root holds none.
std::string storageRootRefusal(const std::vector<OperatorPlace>& places);

// The same rule for a place the operator names while the server runs (the
// folder of the day's server log, the ban list file): its refusal when it
// lies in the storage root ("<what> <path> lies in the storage root <root>
// ([General] sStoragePath), which every module's scripts read and write:
// the operator's files may not lie there"); empty when it lies elsewhere.
std::string operatorPlaceInStorageRoot(const char* what, const EngineString& path);
