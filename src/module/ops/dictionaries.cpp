// Script dictionaries: create and free them by handle, read and write their
// entries as texts, numbers and positions, copy between them, walk their
// keys, and load and save them as files in the module's storage folder
// (".ini" key=value lines, ".yotdict" binary, ".json").
//
// Text operands are checked before the dictionary handle, so a bad text
// reports its own message and the handle is not checked. File names are
// expanded, must pass checkFilePath (no folder parts) and name files
// directly in the storage folder, which are read, written and deleted
// through a walk from the storage root with links resolved
// (base/storage_files.h): a name that leads out fails as a missing file
// does, silently.
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/position.h"
#include "base/storage_files.h"
#include "module/ops/families.h"
#include "module/ops/text_operand.h"
#include "script/dispatch.h"
#include "script/extension_context.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/text_limits.h"
#include "script/text_registers.h"
#include "script/validators.h"
#include "settings/script_dictionary.h"

namespace {

ScriptDictionary* checkDictionaryOperand(int32_t handle) {
  ScriptDictionary* d = gExtensionContext.dictionary(handle);
  if (d == nullptr) reportScriptError("operand [%i] is not a valid dictionary", handle);
  return d;
}

// The storage file named by text operand k with the extension format
// ("%s.ini", ...); false (reported) when the name is refused.
bool dictionaryFileOperand(const OperationFrame& f, int32_t k, const char* format, EngineString& fileName) {
  EngineString name;
  if (!readTextOperand(f, k, name) || !checkFilePath(name)) return false;
  fileName.appendFormat(format, name.c_str());
  return true;
}

// One script error when the script memory account refused what a change
// of the dictionary under handle would have added.
void reportRefusal(bool refused, int32_t handle) {
  if (refused) reportScriptError("not enough script memory for dictionary [%i]", handle);
}

// Loads into d with the mode of operand 3 what read (a callable taking the
// dictionary that receives and answering whether it read anything) gives;
// a refusal by the account, of the file's bytes or of an entry, is one
// script error.
template <typename Read>
void loadDictionary(const OperationFrame& f, ScriptDictionary& d, Read read) {
  bool refused = false;
  d.loadWithMode(f.i(3), [&](ScriptDictionary& target) {
    const bool ok = read(target, refused);
    refused = refused || target.memoryRefused();
    return ok;
  });
  reportRefusal(refused || d.memoryRefused(), f.i(1));
}

// Reads the storage file into bytes through file; refused set when the
// account refused its size.
bool readDictionaryFile(const EngineString& fileName, StorageFileBytes& file, bool& refused) {
  const bool read = readStorageFile(fileName, file);
  refused = file.refused;
  return read;
}

const char* fileFormat(int32_t format) { return format == 1 ? "%s.ini" : "%s.yotdict"; }

void opDictionaryCreate(OperationFrame& f) {
  int32_t handle = 0;
  try {
    auto d = std::make_unique<ScriptDictionary>();
    handle = gExtensionContext.handles.add(gExtensionContext.dictionaryTag, d.get());
    d.release();
  } catch (const std::bad_alloc&) {
    reportScriptError("not enough script memory for a dictionary");
  }
  f.store(handle);
}

void opDictionaryFree(OperationFrame& f) {
  ScriptDictionary* d = checkDictionaryOperand(f.i(1));
  if (d == nullptr) return;
  gExtensionContext.handles.remove(gExtensionContext.dictionaryTag, f.i(1));
  delete d;
}

void opLoadFile(OperationFrame& f) {
  const int32_t format = f.i(4);
  EngineString fileName;
  if (!dictionaryFileOperand(f, 2, fileFormat(format), fileName)) return;
  ScriptDictionary* d = checkDictionaryOperand(f.i(1));
  if (d == nullptr) return;
  loadDictionary(f, *d, [&](ScriptDictionary& target, bool& refused) {
    StorageFileBytes file;
    if (!readDictionaryFile(fileName, file, refused)) return false;
    return format == 1 ? target.readText(file.bytes) : target.readBinary(file.bytes);
  });
}

void opDictionaryCopy(OperationFrame& f) {
  ScriptDictionary* target = checkDictionaryOperand(f.i(1));
  if (target == nullptr) return;
  ScriptDictionary* source = checkDictionaryOperand(f.i(2));
  if (source == nullptr) return;
  target->copyFrom(*source, f.i(3));
  reportRefusal(target->memoryRefused(), f.i(1));
}

void opSaveFile(OperationFrame& f) {
  const int32_t format = f.i(3);
  EngineString fileName;
  if (!dictionaryFileOperand(f, 2, fileFormat(format), fileName)) return;
  ScriptDictionary* d = checkDictionaryOperand(f.i(1));
  if (d == nullptr) return;
  if (format != 1) {
    writeStorageFile(fileName, d->binaryFileBytes());
    return;
  }
  std::vector<EngineString> skipped;
  writeStorageFile(fileName, d->textFileBytes(&skipped));
  for (const EngineString& key : skipped) {
    reportScriptError("dictionary key [%s] cannot be written to a key=value file", key.c_str());
  }
}

void opClear(OperationFrame& f) {
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(1))) d->clear();
}

void opIsEmpty(OperationFrame& f) {
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(1))) f.condition = d->empty();
}

void opHasKey(OperationFrame& f) {
  EngineString key;
  if (!readTextOperand(f, 2, key)) return;
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(1))) f.condition = d->contains(key);
}

void opSize(OperationFrame& f) {
  ScriptDictionary* d = checkDictionaryOperand(f.i(2));
  f.store(d == nullptr ? 0 : d->size());
}

void removeFileNamed(const OperationFrame& f, const char* format) {
  EngineString fileName;
  if (dictionaryFileOperand(f, 1, format, fileName)) removeStorageFile(fileName);
}

void opDictionaryDeleteFile(OperationFrame& f) { removeFileNamed(f, fileFormat(f.i(2))); }

void opGetString(OperationFrame& f) {
  const int32_t reg = f.i(1);
  if (!checkRegisterId(reg)) return;
  EngineString key;
  EngineString fallback;
  if (!readTextOperand(f, 3, key)) return;
  if (f.operandCount >= 4 && !readTextOperand(f, 4, fallback)) return;
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(2))) {
    const EngineString* value = d->findValue(key);
    gStringRegisters[reg] = value == nullptr ? fallback : *value;
  }
}

void opGetInt(OperationFrame& f) {
  EngineString key;
  if (!readTextOperand(f, 3, key)) return;
  ScriptDictionary* d = checkDictionaryOperand(f.i(2));
  if (d == nullptr) {
    f.store(0);
    return;
  }
  f.store(d->getInt(key, f.operandCount >= 4 ? f.i(4) : 0));
}

void opSetString(OperationFrame& f) {
  EngineString key;
  EngineString value;
  if (!readTextOperand(f, 2, key) || !readTextOperand(f, 3, value)) return;
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(1))) reportRefusal(!d->setString(key, value), f.i(1));
}

void opSetInt(OperationFrame& f) {
  EngineString key;
  if (!readTextOperand(f, 2, key)) return;
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(1))) reportRefusal(!d->setInt(key, f.i(3)), f.i(1));
}

void opKeyAt(OperationFrame& f) {
  const int32_t reg = f.i(1);
  if (!checkRegisterId(reg)) return;
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(2))) {
    const EngineString* key = d->findKeyAt(f.i(3));
    // Copied into the register's own block, without a temporary text.
    if (key == nullptr) {
      gStringRegisters[reg] = EngineString();
    } else {
      gStringRegisters[reg] = *key;
    }
  }
}

void opGetPosition(OperationFrame& f) {
  const int32_t reg = f.i(1);
  if (!checkRegisterId(reg)) return;
  const bool hasDefault = f.operandCount >= 4;
  if (hasDefault && !checkRegisterId(f.i(4))) return;
  EngineString key;
  if (!readTextOperand(f, 3, key)) return;
  ScriptDictionary* d = checkDictionaryOperand(f.i(2));
  if (d == nullptr) return;
  const Position fallback = hasDefault ? gPositionRegisters[f.i(4)] : gIdentityFrame;
  gPositionRegisters[reg] = d->getPosition(key, fallback);
}

void opSetPosition(OperationFrame& f) {
  const int32_t reg = f.i(3);
  if (!checkRegisterId(reg)) return;
  EngineString key;
  if (!readTextOperand(f, 2, key)) return;
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(1))) {
    reportRefusal(!d->setPosition(key, gPositionRegisters[reg]), f.i(1));
  }
}

void opLoadJsonFile(OperationFrame& f) {
  EngineString fileName;
  if (!dictionaryFileOperand(f, 2, "%s.json", fileName)) return;
  ScriptDictionary* d = checkDictionaryOperand(f.i(1));
  if (d == nullptr) return;
  loadDictionary(f, *d, [&](ScriptDictionary& target, bool& refused) {
    StorageFileBytes file;
    return readDictionaryFile(fileName, file, refused) && target.readJsonFile(file.bytes);
  });
}

void opSaveJsonFile(OperationFrame& f) {
  EngineString fileName;
  if (!dictionaryFileOperand(f, 2, "%s.json", fileName)) return;
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(1))) writeStorageFile(fileName, d->jsonFileBytes());
}

void opLoadJsonText(OperationFrame& f) {
  EngineString text;
  if (!readTextOperand(f, 2, text)) return;
  ScriptDictionary* d = checkDictionaryOperand(f.i(1));
  if (d == nullptr) return;
  loadDictionary(f, *d, [&](ScriptDictionary& target, bool&) { return target.loadJsonText(text); });
}

void opToJsonText(OperationFrame& f) {
  const int32_t reg = f.i(1);
  if (!checkRegisterId(reg)) return;
  ScriptDictionary* d = checkDictionaryOperand(f.i(2));
  if (d == nullptr) return;
  EngineString text = d->toJsonText();
  if (text.length() > kMaxScriptTextBytes) {
    text.setLength(kMaxScriptTextBytes);
    reportScriptError("Text longer than %d bytes; the rest was dropped", kMaxScriptTextBytes);
  }
  gStringRegisters[reg] = std::move(text);
}

void opErase(OperationFrame& f) {
  EngineString key;
  if (!readTextOperand(f, 2, key)) return;
  if (ScriptDictionary* d = checkDictionaryOperand(f.i(1))) d->erase(key);
}

void opDeleteJsonFile(OperationFrame& f) { removeFileNamed(f, "%s.json"); }

constexpr OperationRow kDictionariesRows[] = {
    {op::dict_create, opDictionaryCreate},
    {op::dict_free, opDictionaryFree},
    {op::dict_load_file, opLoadFile},
    {op::dict_load_dict, opDictionaryCopy},
    {op::dict_save, opSaveFile},
    {op::dict_clear, opClear},
    {op::dict_is_empty, opIsEmpty},
    {op::dict_has_key, opHasKey},
    {op::dict_get_size, opSize},
    {op::dict_delete_file, opDictionaryDeleteFile},
    {op::dict_get_str, opGetString},
    {op::dict_get_int, opGetInt},
    {op::dict_set_str, opSetString},
    {op::dict_set_int, opSetInt},
    {op::dict_get_key_by_iterator, opKeyAt},
    {op::dict_get_pos, opGetPosition},
    {op::dict_set_pos, opSetPosition},
    {op::dict_load_json, opLoadJsonFile},
    {op::dict_save_json, opSaveJsonFile},
    {op::dict_from_url_encoded_json, opLoadJsonText},
    {op::dict_to_url_encoded_json, opToJsonText},
    {op::dict_erase, opErase},
    {op::dict_delete_json_file, opDeleteJsonFile},
};

}  // namespace

void installDictionaryOperations() { installOperationFamily("script dictionaries", kDictionariesRows); }
