/*
 * Fills the party template table from party_templates.txt. The loader checks the header, builds a
 * local table of the declared size and has each element read its own record, then replaces
 * gPartyTemplates in one move. Fields carry no labels, so the order of the reads is the file
 * format.
 */
#include "module/party_template.h"

#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"

std::vector<PartyTemplate> gPartyTemplates;

void PartyTemplate::read(Stream& stream) {
  stream.readString(id);
  stream.readString(name);
  underscoresToSpaces(name);
  stream.readUInt64(flags);
  stream.readInt32(menu);
  stream.readInt32(faction);
  stream.readInt32(personality);
  for (PartyTemplateStack& stack : stacks) {
    // Clears what an earlier read left, since a negative troop ends the stack after one token and
    // its other fields are not read.
    stack = PartyTemplateStack();
    stream.readInt32(stack.troop);
    if (stack.troop < 0) continue;
    stream.readInt32(stack.minimum);
    stream.readInt32(stack.maximum);
    stream.readUInt32(stack.flags);
  }
}

void loadPartyTemplates() {
  TextReader reader;
  openModuleFile(reader, "party_templates.txt");
  readFileHeader(reader);
  const int32_t count = readRecordCount(reader, PartyTemplate::kMinFileTokens, sizeof(PartyTemplate));
  std::vector<PartyTemplate> table(static_cast<size_t>(count));
  for (PartyTemplate& partyTemplate : table) partyTemplate.read(reader);
  gPartyTemplates = std::move(table);
  reader.close();
}
