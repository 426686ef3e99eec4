// The engine configuration store: loads the 527 settings (settings/config.h)
// from up to three ini files layered over the built-in defaults, clamps each
// value into its range, and writes files back so that the engine file lists
// every key. All of it runs on the main thread during start-up.
#pragma once

#include <cstdint>

#include "base/engine_string.h"

// The most bytes of a module's "module_config_template.ini".
inline constexpr int64_t kMaxConfigTemplateBytes = int64_t{1} << 20;

// The files of the configuration set-up.
struct ConfigFiles {
  // "zvk_config.ini" in the per-user folder (makeEngineConfigPath).
  EngineString engineConfigPath;
  // Copied to engineConfigPath when that file is missing.
  EngineString engineTemplatePath = "zvk_config_template.ini";
  // "module_config.ini" in the per-user module folder (makeModuleConfigPath).
  EngineString moduleConfigPath;
  // "module_config_template.ini" in the module's folder.
  EngineString moduleTemplatePath;
  // The --config-path value; empty when the option is absent.
  EngineString extraConfigPath;
};

// Parses the file into gEngineConfig and reloads every setting from the
// document, each with its current value as the default, then clamped. Also
// sets gNumGroups and gNumReplicatedAgentFields.
// A boolean, whole, hexadecimal or decimal setting whose text holds no
// value of its type ("bHttpServerQueries=yes", "iServerPort=abc") keeps the
// value it has, and a notice naming the file, the section, the key and the
// text waits for reportUnreadableSettings (the configuration is read before
// the log is open); each such text is noticed once a start
// (setupEngineConfig begins one).
// When `path` is the module's file (readModuleConfig), the operator's
// settings it names (config_catalogue.h, SettingOwner) are taken back out of
// the document: each keeps the value and the file it had, so the module's
// file never sets nor owns one, and a notice names it once per process.
void readEngineConfig(const EngineString& path);

// Reads a file the module supplies, module_config.ini (its template's copy,
// and later the module.ini step's rewrite of it), with readEngineConfig, and
// remembers it as the module's file. An operator's setting it names keeps
// its value, with the notice "Setting <key> in [<section>] of <file>:
// "<text>" is the operator's setting, which a module's file does not set; it
// stays "<value>"" (for a secret: "... of <file>: a secret (not shown) is
// the operator's setting, which a module's file does not set; it stays as
// it was (not shown)"), worded with the value the setting holds when it is
// reported, so after the --config-path file.
void readModuleConfig(const EngineString& path);

// Logs each waiting notice of readEngineConfig as a warning on the console
// and in the log ("WARNING: Setting <key> in [<section>] of <file>:
// "<text>" is not <type>; it stays <value>", and the notices of
// readModuleConfig), then forgets them.
void reportUnreadableSettings();

// Stores every setting into gEngineConfig and rewrites the file at `path`
// with the values that belong to it, keeping the keys it already had
// (including keys no setting owns). A file that exists but cannot be read
// is left alone.
void writeEngineConfig(const EngineString& path);

// Start-up: copies the engine template when the engine file is missing,
// reads and writes back the engine file, replaces the module file by the
// module's template (or deletes it when the module has none) and reads it
// with readModuleConfig, then reads the --config-path file when one is
// given. Logs nothing: the
// values that cannot be read wait for reportUnreadableSettings. The
// template is opened through the file gate (a link or what is not a regular
// file is refused) and read up to kMaxConfigTemplateBytes; a refused
// template is not copied and leaves no module file, with the notice
// "<template path> is larger than 1048576 bytes; it is not copied" (or
// "<template path>: <reason>; it is not copied") for
// reportUnreadableSettings.
void setupEngineConfig(const ConfigFiles& files);

// The first-run re-save: writes the engine file, the module file and, when
// given, the --config-path file.
void saveEngineConfig(const ConfigFiles& files);
