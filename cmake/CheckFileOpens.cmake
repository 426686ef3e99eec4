# Fails when a file is opened by its path outside src/platform/ other than
# where the list below names the line and says why that file lies beyond
# the reach of modules and scripts.
#
#   cmake -DROOT=<tree> -P CheckFileOpens.cmake
#
# A file that a module ships or a script names is opened through the file
# gate (src/platform/file_gate.h): beneath a folder handle, no link, no wait,
# regular files only; the folder walks of platform/folders.h, openGameFile
# (base/paths.h) and the stream readers built on it go through it. What the
# scan refuses: the C and C++ library's opens by path (fopen, freopen, the
# fstreams, open, openat, creat), SQLite's and Lua's own opens by path, and
# the server's own by-path openers (platform::openRegularFile, readWholeFile,
# openForWriting, replaceFile, copyFile, ..., openGatedPath, which trusts the
# folder's path; base's openFile, computeFileCrc32, LineFileReader, and a
# stream's open(path)). A new caller of any of them is a new line here, with
# its reason, or it goes through the gate.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -P CheckFileOpens.cmake")
endif()

set(opens_by_path
    "fopen[ \t]*\\("
    "freopen"
    "std::(i|o)?fstream"
    "(^|[^a-zA-Z_0-9])(::)?open[ \t]*\\("
    "openat2?[ \t]*\\("
    "(^|[^a-zA-Z_])creat[ \t]*\\("
    "sqlite3_open"
    "luaL_(loadfile|dofile)"
    "openOrReport[ \t]*\\("
    "LineFileReader[ \t]+[a-zA-Z_]+[ \t]*[({]"
    "platform::(openRegularFile|openForWriting|readWholeFile|replaceFile|copyFile|readFileTail|createFileIfMissing|linkFile|syncFile|unreadableFileReason|openGatedPath)[ \t]*\\("
    "(^|[^a-zA-Z_:.>])openFile[ \t]*\\("
    "openNativeFile[ \t]*\\("
    "loadWholeFile[ \t]*\\("
    "computeFileCrc32[ \t]*\\(")

# file|text the line holds|why it is allowed
set(allowed
  # The by-path openers themselves and their declarations: each caller is listed below.
  "src/base/stream.h|open(const EngineString& path|the stream classes' opens by path, callers listed"
  "src/base/stream.h|openOrReport(const EngineString& path)|the stream classes' opens by path, callers listed"
  "src/base/stream.h|openNativeFile(const EngineString& path|the stream classes' opens by path, callers listed"
  "src/base/stream.h|loadWholeFile(const EngineString& path|reads through openGameFile"
  "src/base/stream.h|bool openFile(const EngineString& path, const platform::ReadableFile& file)|takes a file opened already (through the gate)"
  "src/base/stream.cpp|Stream::openOrReport(const EngineString& path)|the stream classes' opens by path, callers listed"
  "src/base/stream.cpp|if (!open(path)) fatalError|the stream classes' opens by path, callers listed"
  "src/base/stream.cpp|Stream::openNativeFile(const EngineString& path|writers of savegames and profiles, the per-user folders"
  "src/base/stream.cpp|std::fopen(native.c_str(), nativeMode.c_str())|writers of savegames and profiles, the per-user folders"
  "src/base/stream.cpp|Stream::loadWholeFile(const EngineString& path|reads through openGameFile: a module's files go through the gate"
  "src/base/stream_text.cpp|TextReader::open(const EngineString& path)|reads through openGameFile"
  "src/base/stream_text.cpp|TextWriter::open(const EngineString&)|opens nothing"
  "src/base/stream_text.cpp|TextWriter::open(const EngineString& path, bool append)|callers listed (the ban list adopts a gated file instead)"
  "src/base/stream_text.cpp|openNativeFile(path, append ?|callers listed"
  "src/base/stream_binary_writer.cpp|BinaryWriter::open(const EngineString& path)|savegames, the per-user folder"
  "src/base/stream_binary_writer.cpp|openNativeFile(path, \"wb\", false)|savegames, the per-user folder"
  "src/base/stream_binary_writer.cpp|ChecksumWriter::open(const EngineString& path)|savegames, the per-user folder"
  "src/base/stream_binary_writer.cpp|return BinaryWriter::open(path)|savegames, the per-user folder"
  "src/base/stream_binary_reader.cpp|BinaryReader::open(const EngineString& path)|reads through openGameFile"
  "src/base/stream_binary_reader.cpp|DirectFileReader::open(const EngineString& path)|the crash report's reads of the program's own loaded objects"
  "src/base/stream_binary_reader.cpp|openNativeFile(path, \"rb\", true)|the crash report's reads of the program's own loaded objects"
  "src/base/line_file_reader.h|class LineFileReader : public std::ifstream|the operator's command files and the configuration, callers listed"
  "src/base/line_file_reader.h|bool open(const EngineString& path)|callers listed"
  "src/base/line_file_reader.cpp|LineFileReader::LineFileReader(const EngineString& path)|callers listed"
  "src/base/line_file_reader.cpp|std::ifstream::close()|closes"
  "src/base/line_file_reader.cpp|LineFileReader::open(const EngineString& path)|callers listed"
  "src/base/line_file_reader.cpp|std::ifstream::open(platform::resolvePath(path.view())|callers listed"
  "src/base/text_utils.h|FILE* openFile(const char* path, const char* mode)|no caller outside base/text_utils.cpp"
  "src/base/text_utils.h|uint32_t computeFileCrc32(const char* path)|reads through openGameFile"
  "src/base/text_utils.cpp|FILE* openFile(const char* path, const char* mode)|no caller outside this file"
  "src/base/text_utils.cpp|return std::fopen(platform::resolvePath(path).c_str(), m.c_str())|no caller outside this file"
  "src/base/text_utils.cpp|uint32_t computeFileCrc32(const char* path)|reads through openGameFile"
  "src/base/paths.cpp|return platform::openRegularFile(logical)|openGameFile: paths outside the module folder, the server's own CommonRes, Data and languages and the per-user folders"
  # The engine log and its archives: the path of the configuration (sLogPath).
  "src/base/logger.h|bool open(const EngineString& path, bool threaded|the engine log's path is the configuration's, the day's log is gated"
  "src/base/logger.cpp|bool Logger::open(const EngineString& path|the engine log's path is the configuration's"
  "src/base/logger.cpp|std::fopen(platform::toNativePath(path.view()).c_str(), \"we\")|the engine log (sLogPath, the configuration)"
  "src/base/logger.cpp|platform::openGatedPath(platform::toNativePath(dayPath.view())|the day's log: its folder checked when set, the name through the gate"
  "src/base/logger.cpp|platform::copyFile(logPath, archive.view(), false)|the engine log archived into Logs, the server's own folder"
  "src/base/logger.cpp|platform::readFileTail(logPath.view(), 512, tail)|the engine log's own tail"
  "src/base/crash_report.cpp|!file.open(module->path)|the program's own loaded objects for the crash report"
  "src/base/system_info.cpp|platform::readWholeFile(\"/etc/os-release\"|the system's own file"
  "src/base/system_info.cpp|platform::readWholeFile(\"/proc/meminfo\"|the system's own file"
  # Savegames and profiles: the per-user folders, written by the game itself.
  "src/campaign/savegame_write.cpp|reader.open(path)|savegames, the per-user folder"
  "src/campaign/savegame_write.cpp|writer.open(fresh)|savegames, the per-user folder"
  "src/campaign/savegame_write.cpp|platform::linkFile(target.str(), backup.str())|savegames, the per-user folder"
  "src/core/run_loop.cpp|if (reader.open(path))|savegames, the per-user folder"
  "src/net/player_profiles.cpp|reader.open(path)|player profiles, the per-user folder"
  # The configuration and the registry file.
  "src/settings/config_store.cpp|platform::copyFile(files.engineTemplatePath.view()|the configuration"
  "src/settings/config_store.cpp|platform::copyFile(files.moduleTemplatePath.view()|the configuration"
  "src/settings/ini_document.cpp|std::fopen(native.c_str(), \"rb\")|the configuration's ini documents"
  "src/settings/ini_document.cpp|platform::replaceFile(path.view(), out)|the configuration's ini documents"
  "src/settings/compatibility.cpp|LineFileReader reader(EngineString(\"tolvark_compatibility.ini\"))|the server's own folder"
  "src/settings/module_ini.cpp|LineFileReader reader(path)|readIniLines by path: the module_ini fuzz target only (module.ini goes through openGameFile)"
  "src/core/registry.cpp|std::fopen(path.c_str(), \"rbe\")|registry.ini, the per-user application-data folder"
  "src/core/registry.cpp|platform::createFileIfMissing(path)|registry.ini, the per-user application-data folder"
  "src/core/language_setup.cpp|std::fopen(native.c_str(), \"rbe\")|the language choice, the per-user application-data folder"
  "src/core/language_setup.cpp|std::fopen(platform::toNativePath(path.view()).c_str(), \"wbe\")|the language choice, the per-user application-data folder"
  "src/core/server_app.cpp|platform::unreadableFileReason(path.view())|the configuration file named on the command line"
  "src/core/entry_point.cpp|gLog.open(sLogPath|the engine log, the configuration's path"
  "src/core/command_settings.cpp|gServerLog.open(path, true, true, true)|the day's log, opened through the gate"
  # The operator's own command files (console, -r, RCON); a script's go through readScriptCommandFile.
  "src/core/command_control.cpp|file.open(path)|the operator's command files, never a script's"
  # Files whose opens by path go through openGameFile (the gate for the module's).
  "src/scene/resource_manager.cpp|reader.open(\"resource_blacklist.txt\")|the server's own folder, read through openGameFile"
  "src/scene/resource_manager.cpp|if (!reader.open(path)) fatalError|resources: read through openGameFile, the module's through the gate"
  "src/module/scene.cpp|computeFileCrc32(objectPath.c_str())|the module's scene object file, read through openGameFile"
  "src/module/module_files.cpp|reader.openOrReport(EngineString(relativeName))|the server's own Data folder, read through openGameFile"
  # Gated on their last name beneath a trusted folder path.
  "src/net/bans.cpp|platform::openGatedPath(native, access)|the ban list file: its folder checked when set, the name through the gate"
  "src/lua/module_names.cpp|platform::openGatedPath(platform::resolvePath(path)|a name file outside the module folder (tests), the name through the gate"
  # SQLite opens by name itself.
  "src/lua/lua_sqlite.cpp|sqlite3_open_v2(path.c_str(), &db, flags, kSandboxVfsName)|the sandbox's VFS: every file SQLite opens goes through the gate"
  "src/lua/lua_sqlite.cpp|sqlite3_open_v2(\":memory:\"|no file"
  # Files the server names itself.
  "src/script/script_profiler.h|bool open(const std::string& nativePath)|the profiler's output, named by the server from the module name and the time"
  "src/script/script_profiler.cpp|YOTBitStream::open(const std::string& nativePath)|the profiler's output, named by the server"
  "src/script/script_profiler.cpp|std::fopen(nativePath.c_str(), \"wb\")|the profiler's output, named by the server"
  "src/script/script_profiler.cpp|stream_.open(platform::toNativePath(fileName))|the profiler's output, named by the server"
  "src/settings/script_dictionary_files.cpp|std::fopen(platform::resolvePath(path.view()).c_str(), \"rb\")|dictionary files by path, used by tests and the fuzz target only, the storage operations go through base/storage_files"
  "src/settings/script_dictionary_files.cpp|std::fopen(platform::toNativePath(path.view()).c_str(), \"wb\")|dictionary files by path, used by tests and the fuzz target only"
  # Not files.
  "src/core/run_loop.cpp|gConsole.open()|the console, not a file"
  "src/core/console.h|void open(int fd = 0)|the console, not a file"
  "src/core/console.cpp|Console::open(int fd)|the console, not a file"
  "src/core/console.cpp|gCommandRelay.open()|the command relay, not a file"
  "src/core/command_relay.h|void open()|the command relay, not a file"
  "src/core/command_relay.cpp|CommandRelay::open()|the command relay, not a file")

set(faults "")
string(REPLACE ";" "|" any_open "${opens_by_path}")
file(GLOB_RECURSE files ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.c ${ROOT}/src/*.inc)
foreach(file ${files})
  file(RELATIVE_PATH shown ${ROOT} ${file})
  if(shown MATCHES "^src/platform/")
    continue()
  endif()
  # Only the lines that open by path (a line holding ';' may come in pieces,
  # each still holding its call).
  file(STRINGS ${file} lines REGEX "${any_open}")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*(//|\\*)" OR NOT line MATCHES "${any_open}")
      continue()
    endif()
    set(listed FALSE)
    foreach(entry ${allowed})
      string(FIND "${entry}" "|" bar)
      string(SUBSTRING "${entry}" 0 ${bar} entry_file)
      if(NOT entry_file STREQUAL shown)
        continue()
      endif()
      math(EXPR rest "${bar} + 1")
      string(SUBSTRING "${entry}" ${rest} -1 tail)
      string(FIND "${tail}" "|" bar2)
      string(SUBSTRING "${tail}" 0 ${bar2} text)
      string(FIND "${line}" "${text}" at)
      if(at GREATER -1)
        set(listed TRUE)
        break()
      endif()
    endforeach()
    if(NOT listed)
      string(STRIP "${line}" stripped)
      string(REPLACE ";" "," stripped "${stripped}")
      list(APPEND faults "${shown}: a file opened by its path outside the file gate: ${stripped}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "${count} open(s) by path outside the gate and its list:\n  ${text}")
endif()
message(STATUS "every open by path goes through the gate or is listed")
