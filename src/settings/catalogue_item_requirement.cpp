// The settings of section [ItemRequirement]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

// Stores, for each item kind, a pair of numbers, one attribute and one skill, and exposes both as
// module settings. In the defaults at least one side of every pair is -1, and the other side,
// where used, is zero or more. The pairing exists only in the names and the order of the
// definitions, because each number has its own key and row. Code that uses a pair has to read both
// variables.
int32_t iAttributeHorse = -1;
int32_t iSkillHorse = 24;
// Here 0 is a value in its own right and differs from -1 on the skill side, so a test for zero
// cannot stand in for a test for -1.
int32_t iAttributeOneHanded = 0;
int32_t iSkillOneHanded = -1;
int32_t iAttributeTwoHanded = 0;
int32_t iSkillTwoHanded = -1;
int32_t iAttributePolearm = 0;
int32_t iSkillPolearm = -1;
int32_t iAttributeShield = -1;
int32_t iSkillShield = 26;
int32_t iAttributeBow = -1;
int32_t iSkillBow = 33;
int32_t iAttributeCrossbow = 0;
int32_t iSkillCrossbow = -1;
int32_t iAttributeThrown = -1;
int32_t iSkillThrown = 34;
int32_t iAttributeHeadArmor = 0;
int32_t iSkillHeadArmor = -1;
int32_t iAttributeBodyArmor = 0;
int32_t iSkillBodyArmor = -1;
int32_t iAttributeFootArmor = 0;
int32_t iSkillFootArmor = -1;
int32_t iAttributeHandArmor = 0;
int32_t iSkillHandArmor = -1;
// For pistols and muskets both sides are -1, so neither pair names an attribute or a skill by
// default.
int32_t iAttributePistol = -1;
int32_t iSkillPistol = -1;
int32_t iAttributeMusket = -1;
int32_t iSkillMusket = -1;

namespace {

// No row passes limits, so -1 stays a legal value, and nothing in the table stops both sides of a
// pair from being set to zero or more. When adding an item kind, add two variables and two rows.
constexpr SettingEntry kItemRequirementEntries[] = {
    moduleSets(intSetting("iAttributeHorse", iAttributeHorse)),
    moduleSets(intSetting("iSkillHorse", iSkillHorse)),
    moduleSets(intSetting("iAttributeOneHanded", iAttributeOneHanded)),
    moduleSets(intSetting("iSkillOneHanded", iSkillOneHanded)),
    moduleSets(intSetting("iAttributeTwoHanded", iAttributeTwoHanded)),
    moduleSets(intSetting("iSkillTwoHanded", iSkillTwoHanded)),
    moduleSets(intSetting("iAttributePolearm", iAttributePolearm)),
    moduleSets(intSetting("iSkillPolearm", iSkillPolearm)),
    moduleSets(intSetting("iAttributeShield", iAttributeShield)),
    moduleSets(intSetting("iSkillShield", iSkillShield)),
    moduleSets(intSetting("iAttributeBow", iAttributeBow)),
    moduleSets(intSetting("iSkillBow", iSkillBow)),
    moduleSets(intSetting("iAttributeCrossbow", iAttributeCrossbow)),
    moduleSets(intSetting("iSkillCrossbow", iSkillCrossbow)),
    moduleSets(intSetting("iAttributeThrown", iAttributeThrown)),
    moduleSets(intSetting("iSkillThrown", iSkillThrown)),
    moduleSets(intSetting("iAttributeHeadArmor", iAttributeHeadArmor)),
    moduleSets(intSetting("iSkillHeadArmor", iSkillHeadArmor)),
    moduleSets(intSetting("iAttributeBodyArmor", iAttributeBodyArmor)),
    moduleSets(intSetting("iSkillBodyArmor", iSkillBodyArmor)),
    moduleSets(intSetting("iAttributeFootArmor", iAttributeFootArmor)),
    moduleSets(intSetting("iSkillFootArmor", iSkillFootArmor)),
    moduleSets(intSetting("iAttributeHandArmor", iAttributeHandArmor)),
    moduleSets(intSetting("iSkillHandArmor", iSkillHandArmor)),
    moduleSets(intSetting("iAttributePistol", iAttributePistol)),
    moduleSets(intSetting("iSkillPistol", iSkillPistol)),
    moduleSets(intSetting("iAttributeMusket", iAttributeMusket)),
    moduleSets(intSetting("iSkillMusket", iSkillMusket)),
};

}  // namespace

// Needs an earlier extern declaration in scope, since a namespace-scope const is otherwise private
// to its source file.
const SettingSection kItemRequirementSection = {"ItemRequirement", kItemRequirementEntries};
