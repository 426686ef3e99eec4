/*
 * Loads the fixed table of skills and answers questions about their texts and level caps. Records
 * are read straight into gSkills by position, so a skill's number is its place in the file.
 */
#include "module/skill.h"

#include "base/language_strings.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"

std::array<Skill, kSkillCount> gSkills;

namespace {

constexpr int32_t kRecordTokens = 5;

void readSkill(TextReader& reader, Skill& skill) {
  reader.readString(skill.id);
  reader.readString(skill.name);
  underscoresToSpaces(skill.name);
  reader.readUInt32(skill.flags);
  reader.readInt32(skill.maxLevel);
  reader.readString(skill.description);
  underscoresToSpaces(skill.description);
}

}  // namespace

const EngineString& Skill::displayDescription() const {
  const EngineString* text = findLanguageString(EngineString::concatCString(id, "_desc"));
  return text != nullptr ? *text : description;
}

int32_t skillMaxLevel(int32_t s) {
  // An unknown skill number gives 0 instead of reading outside the array.
  return s >= 0 && s < kSkillCount ? gSkills[static_cast<size_t>(s)].maxLevel : 0;
}

void loadSkills() {
  TextReader reader;
  openModuleFile(reader, "skills.txt");
  const int32_t count = readRecordCount(reader, kRecordTokens, sizeof(Skill));
  // Skills the file does not reach keep these defaults: with a count of 40, skills 40 and 41 have
  // maximum level 0.
  gSkills = {};
  Skill dropped;
  // With a count of 44, records 42 and 43 both land in dropped.
  for (int32_t i = 0; i < count; ++i) readSkill(reader, i < kSkillCount ? gSkills[static_cast<size_t>(i)] : dropped);
  reader.close();
}
