// The ".yotarray" reader on arbitrary bytes, as loading an array file does:
// the element kind expected is the file's own kind word.
//
// Properties: the bytes are refused whole or give a valid array of at most
// kMaxArrayElements elements; a loaded array saved to bytes loads again to
// an equal array (same kind and sizes; for integers and texts the same
// elements, so the same bytes; positions are rebuilt orthonormal on each
// load, so only their shape is compared).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "script/script_array.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  int32_t kind = 0;
  if (size >= 12) std::memcpy(&kind, data + 8, 4);
  const std::unique_ptr<ScriptArray> first = ScriptArray::fromFileBytes(bytes, kind);
  if (first == nullptr) return 0;
  fuzz::require(first->isValid(), "a loaded array has valid sizes");
  int64_t elements = 1;
  for (int32_t s : first->sizes()) elements *= s;
  fuzz::require(elements <= kMaxArrayElements, "a loaded array stays within the cap");

  const std::string saved = first->fileBytes();
  const std::unique_ptr<ScriptArray> second = ScriptArray::fromFileBytes(saved, kind);
  fuzz::require(second != nullptr, "a saved array loads again");
  fuzz::require(second->kind() == first->kind() && second->sizes() == first->sizes(),
                "a saved array keeps its kind and sizes");
  if (kind != kPositionArray) {
    fuzz::require(second->fileBytes() == saved, "a saved array loads to the same elements");
  }
  return 0;
}
