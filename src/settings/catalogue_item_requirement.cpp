// The settings of section [ItemRequirement]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

int32_t iAttributeHorse = -1;
int32_t iSkillHorse = 24;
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
int32_t iAttributePistol = -1;
int32_t iSkillPistol = -1;
int32_t iAttributeMusket = -1;
int32_t iSkillMusket = -1;

namespace {

constexpr SettingEntry kItemRequirementEntries[] = {
    intSetting("iAttributeHorse", iAttributeHorse),
    intSetting("iSkillHorse", iSkillHorse),
    intSetting("iAttributeOneHanded", iAttributeOneHanded),
    intSetting("iSkillOneHanded", iSkillOneHanded),
    intSetting("iAttributeTwoHanded", iAttributeTwoHanded),
    intSetting("iSkillTwoHanded", iSkillTwoHanded),
    intSetting("iAttributePolearm", iAttributePolearm),
    intSetting("iSkillPolearm", iSkillPolearm),
    intSetting("iAttributeShield", iAttributeShield),
    intSetting("iSkillShield", iSkillShield),
    intSetting("iAttributeBow", iAttributeBow),
    intSetting("iSkillBow", iSkillBow),
    intSetting("iAttributeCrossbow", iAttributeCrossbow),
    intSetting("iSkillCrossbow", iSkillCrossbow),
    intSetting("iAttributeThrown", iAttributeThrown),
    intSetting("iSkillThrown", iSkillThrown),
    intSetting("iAttributeHeadArmor", iAttributeHeadArmor),
    intSetting("iSkillHeadArmor", iSkillHeadArmor),
    intSetting("iAttributeBodyArmor", iAttributeBodyArmor),
    intSetting("iSkillBodyArmor", iSkillBodyArmor),
    intSetting("iAttributeFootArmor", iAttributeFootArmor),
    intSetting("iSkillFootArmor", iSkillFootArmor),
    intSetting("iAttributeHandArmor", iAttributeHandArmor),
    intSetting("iSkillHandArmor", iSkillHandArmor),
    intSetting("iAttributePistol", iAttributePistol),
    intSetting("iSkillPistol", iSkillPistol),
    intSetting("iAttributeMusket", iAttributeMusket),
    intSetting("iSkillMusket", iSkillMusket),
};

}  // namespace

const SettingSection kItemRequirementSection = {"ItemRequirement", kItemRequirementEntries};
