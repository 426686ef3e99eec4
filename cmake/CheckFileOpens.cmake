# Fails when a file is opened by its path, or read whole, outside
# src/platform/ other than where the list below names the place and says why
# a module and its scripts cannot reach that file.
#
#   cmake -DROOT=<tree> [-DPLANT=<file>|<line>] [-DEXTRA_ALLOW=<entry>]
#         [-DLIST_CHECK=OFF] -P CheckFileOpens.cmake
#
# A file that a module ships or a script names is opened through the file
# gate (src/platform/file_gate.h): beneath a folder handle, no link, no wait,
# regular files only; the folder walks of platform/folders.h, openGameFile
# (base/paths.h) and the stream readers built on it go through it. A file is
# read whole only by the bounded read (platform/bounded_read.h, and
# readGameFile on top of it), which states its limit. What the scan refuses:
# the C and C++ library's opens by path (fopen, freopen, the file streams
# however they are spelt: std::ifstream, std::wofstream, std::basic_fstream<>,
# the stream buffer std::filebuf, each also unqualified after "using
# namespace std"; open, openat, creat; an #include line opens nothing),
# SQLite's and Lua's own opens by path, the server's own by-path openers
# (platform::openRegularFile, readWholeFile, openForWriting, replaceFile,
# copyFile, ..., openGatedPath, which trusts the folder's path;
# base's openFile, computeFileCrc32, LineFileReader, a stream's open(path),
# openGameFile and readGameFile, a dictionary's loadText), and the marks of a whole-file read of its
# own (readUpTo, a buffer sized by a file's size, any readWholeFile).
#
# Each entry of the list is "file|text|count|reason": the file holds exactly
# count refused lines that hold text, and every refused line is held by an
# entry. A new call, a second copy of a listed call or an entry whose call is
# gone fails the scan: each change is a change of the list, with its reason.
#
# PLANT adds one line to a file of the tree (as if written at its end), and
# EXTRA_ALLOW one entry to the list: the tests use them to see the scan
# refuse each pattern, a second copy of a listed call and an entry that
# matches nothing. LIST_CHECK=OFF leaves the counts unchecked (the fixture
# trees hold none of the listed files).
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -P CheckFileOpens.cmake")
endif()

set(opens_by_path
    "fopen[ \t]*\\("
    "freopen"
    "(^|[^a-zA-Z_0-9]|basic_)w?[io]?fstream"
    "filebuf"
    "(^|[^a-zA-Z_0-9])(::)?open[ \t]*\\("
    "openat2?[ \t]*\\("
    "(^|[^a-zA-Z_])creat[ \t]*\\("
    "sqlite3_open"
    "luaL_(loadfile|dofile)"
    "openOrReport[ \t]*\\("
    "LineFileReader[ \t]+[a-zA-Z_]+[ \t]*[({]"
    "platform::(openRegularFile|openForWriting|replaceFile|copyFile|readFileTail|createFileIfMissing|linkFile|syncFile|unreadableFileReason|openGatedPath)[ \t]*\\("
    "(^|[^a-zA-Z_:.>])openFile[ \t]*\\("
    "openNativeFile[ \t]*\\("
    "loadWholeFile[ \t]*\\("
    "computeFileCrc32[ \t]*\\("
    "(^|[^a-zA-Z_])(openGameFile|readGameFile|loadText)[ \t]*\\("
    "readWholeFile[ \t]*\\("
    "readUpTo[ \t]*\\("
    "static_cast<size_t>\\([a-zA-Z_.>-]*\\.size\\)")

# file|text the line holds|how many lines hold it|why a module cannot reach it
set(allowed
  # The by-path openers themselves and their declarations: each caller is listed below.
  "src/base/stream.h|open(const EngineString& path|8|the stream classes' opens by path (declarations), callers listed"
  "src/base/stream.h|openOrReport(const EngineString& path)|1|the stream classes' opens by path, callers listed"
  "src/base/stream.h|openNativeFile(const EngineString& path|1|the writers' open by path, callers listed"
  "src/base/stream.h|loadWholeFile(const EngineString& path|1|reads through openGameFile and the bounded read"
  "src/base/stream.h|bool openFile(const EngineString& path, const platform::ReadableFile& file)|1|takes a file opened already (through the gate)"
  "src/base/stream.cpp|Stream::openOrReport(const EngineString& path)|1|the stream classes' opens by path, callers listed"
  "src/base/stream.cpp|if (!open(path)) fatalError|1|the stream classes' opens by path, callers listed"
  "src/base/stream.cpp|Stream::openNativeFile(const EngineString& path|1|the writers of savegames (the per-user folder) and the crash report's reads, callers listed"
  "src/base/stream.cpp|std::fopen(native.c_str(), nativeMode.c_str())|1|openNativeFile itself, callers listed"
  "src/base/stream.cpp|Stream::loadWholeFile(const EngineString& path|1|reads through openGameFile: a module's files through the gate"
  "src/base/stream.cpp|loadOpenedFile(path, openGameFile(path.view(), true), text)|1|openGameFile gates every path, the bounded read with kMaxGameFileBytes"
  "src/base/stream_text.cpp|TextReader::open(const EngineString& path)|1|reads through openGameFile"
  "src/base/stream_text.cpp|TextWriter::open(const EngineString&)|1|opens nothing"
  "src/base/stream_text.cpp|TextWriter::open(const EngineString& path, bool append)|1|no caller opens a path a module names (the ban list adopts a gated file)"
  "src/base/stream_text.cpp|openNativeFile(path, append ?|1|TextWriter::open itself"
  "src/base/stream_binary_writer.cpp|BinaryWriter::open(const EngineString& path)|1|savegames: savegameFileName, the per-user folder no module or script writes"
  "src/base/stream_binary_writer.cpp|openNativeFile(path, \"wb\", false)|1|savegames, the per-user folder"
  "src/base/stream_binary_writer.cpp|ChecksumWriter::open(const EngineString& path)|1|savegames, the per-user folder"
  "src/base/stream_binary_writer.cpp|return BinaryWriter::open(path)|1|savegames, the per-user folder"
  "src/base/stream_binary_reader.cpp|BinaryReader::open(const EngineString& path)|1|reads through openGameFile"
  "src/base/stream_binary_reader.cpp|DirectFileReader::open(const EngineString& path)|1|the crash report's reads of the program's own loaded objects (no module loads native code)"
  "src/base/stream_binary_reader.cpp|openNativeFile(path, \"rb\", true)|1|DirectFileReader::open itself"
  "src/base/line_file_reader.h|class LineFileReader : public std::ifstream|1|the line reader, callers listed"
  "src/base/line_file_reader.h|bool open(const EngineString& path)|1|the line reader, callers listed"
  "src/base/line_file_reader.cpp|LineFileReader::LineFileReader(const EngineString& path)|1|the line reader, callers listed"
  "src/base/line_file_reader.cpp|std::ifstream::close()|3|closes"
  "src/base/line_file_reader.cpp|LineFileReader::open(const EngineString& path)|1|the line reader, callers listed"
  "src/base/line_file_reader.cpp|std::ifstream::open(platform::resolvePath(path.view())|1|the line reader, callers listed"
  "src/base/text_utils.h|FILE* openFile(const char* path, const char* mode)|1|no caller outside base/text_utils.cpp"
  "src/base/text_utils.h|uint32_t computeFileCrc32(const char* path)|1|reads through openGameFile"
  "src/base/text_utils.cpp|FILE* openFile(const char* path, const char* mode)|1|no caller outside this file"
  "src/base/text_utils.cpp|return std::fopen(platform::resolvePath(path).c_str(), m.c_str())|1|openFile itself, no caller outside this file"
  "src/base/text_utils.cpp|uint32_t computeFileCrc32(const char* path)|1|reads through openGameFile"
  "src/base/text_utils.cpp|openGameFile(path)|1|computeFileCrc32: the module's scene object file, through the gate"
  "src/base/text_utils.cpp|platform::readUpTo(file.fd, block, sizeof(block))|1|computeFileCrc32 reads a block at a time, never the whole file at once"
  # openGameFile and the read on top of it: the module's files walked from its
  # folder, every other path's last name through the gate.
  "src/base/paths.h|platform::ReadableFile openGameFile(std::string_view logical, bool readWhole = false)|1|the declaration, callers listed"
  "src/base/paths.h|int readGameFile(std::string_view logical|1|the declaration, callers listed"
  "src/base/paths.cpp|platform::ReadableFile openGameFile(std::string_view logical, bool readWhole)|1|the definition"
  "src/base/paths.cpp|platform::openGatedPath(|2|openGameFile: a path outside the module folder, its last name through the gate (the exact spelling, then the case-blind one)"
  "src/base/paths.cpp|int readGameFile(std::string_view logical|1|the definition: the bounded read"
  "src/base/paths.cpp|openGameFile(logical, true)|1|readGameFile opens through openGameFile"
  "src/base/language_strings.cpp|readGameFile(logical.view(), limit, bytes)|1|a language file: the gate and kMaxLanguageFileBytes, at most what kMaxLanguageFolderBytes leaves"
  "src/net/client_dispatch.cpp|openGameFile(path.view())|1|the module's scene object file (moduleFilePath), through the gate"
  "src/lua/module_names.cpp|readGameFile(path, limit, text)|1|the module's name and constants files: the gate and kMaxModuleNameFileBytes, at most what kMaxConstantFolderBytes leaves"
  "src/scene/skeleton_bodies.cpp|readGameFile(path.view(), kMaxGameFileBytes, bytes)|2|the skeleton bodies file (the module's, then the server's): the gate and kMaxGameFileBytes"
  "src/settings/module_ini.cpp|readGameFile(path.view(), kMaxModuleIniBytes, text)|1|module.ini: the gate and kMaxModuleIniBytes"
  "src/settings/game_variables.cpp|readGameFile(path.view(), kMaxGameVariablesBytes, text)|1|game_variables.txt (the running module's, and Heartland's): the gate and kMaxGameVariablesBytes"
  # The engine log and its archives. sLogPath and sStoredLogDirectory are
  # settings of the operator's files: a module's file (its template) does
  # not set a path setting (settings/config_store.h).
  "src/base/logger.h|bool open(const EngineString& path, bool threaded|1|the engine log (sLogPath), the day's log is gated"
  "src/base/logger.cpp|bool Logger::open(const EngineString& path|1|the engine log (sLogPath)"
  "src/base/logger.cpp|std::fopen(platform::toNativePath(path.view()).c_str(), \"we\")|1|the engine log (sLogPath, a setting)"
  "src/base/logger.cpp|platform::openGatedPath(native, platform::GateAccess::kAppend)|1|the day's log: its folder checked when set, the name through the gate"
  "src/base/logger.cpp|platform::copyFile(logPath, archive.view(), false)|1|the engine log archived into Logs, the server's own folder"
  "src/base/logger.cpp|platform::readFileTail(logPath.view(), 512, tail)|1|the engine log's own tail, at most 512 bytes"
  "src/base/crash_report.cpp|!file.open(module->path)|1|the program's own loaded objects for the crash report"
  "src/base/system_info.cpp|platform::readWholeFile(\"/etc/os-release\"|1|the system's own file"
  "src/base/system_info.cpp|platform::readWholeFile(\"/proc/meminfo\"|1|the system's own file"
  # Savegames and profiles: the per-user folders, written by the game itself;
  # no module ships a file there and no script writes there.
  "src/campaign/savegame_write.cpp|reader.open(path)|1|savegames, the per-user folder"
  "src/campaign/savegame_write.cpp|writer.open(fresh)|1|savegames, the per-user folder"
  "src/campaign/savegame_write.cpp|platform::linkFile(target.str(), backup.str())|1|savegames, the per-user folder"
  "src/core/run_loop.cpp|if (reader.open(path))|1|savegames, the per-user folder (read through openGameFile)"
  "src/net/player_profiles.cpp|reader.open(path)|1|player profiles, the per-user folder (read through openGameFile)"
  # The configuration and the registry file. The module's template is read
  # through the gate and written over the per-user module file.
  "src/settings/config_store.cpp|platform::copyFile(files.engineTemplatePath.view()|1|zvk_config_template.ini, the server's own folder"
  "src/settings/config_store.cpp|platform::replaceFile(files.moduleConfigPath.view(), bytes, platform::NewFileMode::kOwnerOnly)|1|the per-user module_config.ini, written from the template read through the gate"
  "src/settings/ini_document.cpp|std::fopen(native.c_str(), \"rb\")|1|the configuration's ini documents: the per-user files and --config-path, each line bounded"
  "src/settings/ini_document.cpp|platform::replaceFile(path.view(), out, platform::NewFileMode::kOwnerOnly)|1|the configuration's ini documents, the per-user files and --config-path"
  "src/settings/compatibility.cpp|LineFileReader reader(EngineString(\"tolvark_compatibility.ini\"))|1|the server's own folder"
  "src/settings/module_ini.cpp|LineFileReader reader(path)|1|readIniLines by path: the module_ini fuzz target only (module.ini goes through readGameFile)"
  "src/core/registry.cpp|std::fopen(path.c_str(), \"rbe\")|1|registry.ini, the per-user application-data folder"
  "src/core/registry.cpp|platform::createFileIfMissing(path, platform::NewFileMode::kOwnerOnly)|1|registry.ini, the per-user application-data folder, made owner-only"
  "src/core/language_setup.cpp|std::fopen(native.c_str(), \"rbe\")|1|the language choice, the per-user application-data folder"
  "src/core/language_setup.cpp|platform::createFileIfMissing(path.view(), platform::NewFileMode::kOwnerOnly, gLanguageCode.view())|1|the language choice, the per-user application-data folder, made owner-only"
  "src/core/server_app.cpp|platform::unreadableFileReason(path.view())|1|the configuration file named on the command line"
  "src/core/entry_point.cpp|gLog.open(sLogPath|1|the engine log (sLogPath, a setting)"
  "src/core/command_settings.cpp|gServerLog.open(path, true, true, true, scriptFolder)|1|the day's log, opened through the gate"
  # The operator's own command files (console, -r, RCON); a script's go through readScriptCommandFile.
  "src/core/command_control.cpp|file.open(path)|1|the operator's command files, never a script's"
  # Files whose opens by path go through openGameFile (the gate for the module's).
  "src/scene/resource_manager.cpp|reader.open(\"resource_blacklist.txt\")|1|the server's own folder, read through openGameFile"
  "src/scene/resource_manager.cpp|if (!reader.open(path)) fatalError|1|resources: one file name beneath CommonRes or the module's Resource folder, read through openGameFile"
  "src/module/scene.cpp|computeFileCrc32(objectPath.c_str())|1|the module's scene object file, read through openGameFile"
  "src/module/module_files.cpp|reader.openOrReport(EngineString(relativeName))|1|the server's own Data folder, read through openGameFile"
  # Gated on their last name beneath a trusted folder path.
  "src/net/bans.cpp|platform::openGatedPath(native, access)|1|the ban list file: its folder checked when set, the name through the gate"
  # SQLite opens by name itself.
  "src/lua/lua_sqlite.cpp|sqlite3_open_v2(path.c_str(), &db, flags, kSandboxVfsName)|1|the sandbox's VFS: every file SQLite opens (the database, its journals, its temporary files) goes through the gate"
  "src/lua/lua_sqlite.cpp|sqlite3_open_v2(\":memory:\"|1|no file of its own, its temporary files through the sandbox's VFS as above"
  # Files the server names itself.
  "src/script/script_profiler.h|bool open(const std::string& nativePath)|1|the profiler's output in the server's folder, named by the server from the module name and the time"
  "src/script/script_profiler.cpp|YOTBitStream::open(const std::string& nativePath)|1|the profiler's output, named by the server"
  "src/script/script_profiler.cpp|std::fopen(nativePath.c_str(), \"wb\")|1|the profiler's output, named by the server"
  "src/script/script_profiler.cpp|stream_.open(platform::toNativePath(fileName))|1|the profiler's output, named by the server"
  "src/settings/script_dictionary_io.h|bool readWholeFile(const EngineString& path, std::string& out)|1|dictionary files by path, tests and the fuzz target only"
  "src/settings/script_dictionary_files.cpp|bool readWholeFile(const EngineString& path, std::string& out)|1|dictionary files by path, tests and the fuzz target only"
  "src/settings/script_dictionary_files.cpp|std::fopen(platform::resolvePath(path.view()).c_str(), \"rb\")|1|dictionary files by path, tests and the fuzz target only, the storage operations go through base/storage_files"
  "src/settings/script_dictionary_files.cpp|script_dictionary_io::readWholeFile(path, data)|1|dictionary files by path, tests and the fuzz target only"
  "src/settings/script_dictionary.h|bool loadText(const EngineString& path)|1|dictionary files by path, tests and the fuzz target only (game_variables.txt goes through readGameFile)"
  "src/settings/script_dictionary.cpp|ScriptDictionary(const EngineString& path) { loadText(path)|1|dictionary files by path, tests and the fuzz target only"
  "src/settings/script_dictionary_files.cpp|bool ScriptDictionary::loadText(const EngineString& path)|1|dictionary files by path, tests and the fuzz target only"
  # Not files.
  "src/core/run_loop.cpp|gConsole.open()|1|the console, not a file"
  "src/core/console.h|void open(int fd = 0)|1|the console, not a file"
  "src/core/console.cpp|Console::open(int fd)|1|the console, not a file"
  "src/core/console.cpp|gCommandRelay.open()|1|the command relay, not a file"
  "src/core/command_relay.h|void open()|1|the command relay, not a file"
  "src/core/command_relay.cpp|CommandRelay::open()|1|the command relay, not a file")

string(REPLACE ";" "|" any_open "${opens_by_path}")
include(${CMAKE_CURRENT_LIST_DIR}/ListedLines.cmake)
# The platform layer is where the gate and the bounded read live.
scan_listed_lines(faults
                  PATTERN "${any_open}"
                  COMMENT "^[ \t]*(//|\\*|#[ \t]*include)"
                  SKIP "^src/platform/"
                  FAULT "a file opened by its path or read whole outside the gate and the bounded read"
                  ENTRIES ${allowed})

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "${count} fault(s) of the opens by path and whole-file reads:\n  ${text}")
endif()
message(STATUS "every open by path and whole-file read goes through the gate and the bounded read or is listed")
