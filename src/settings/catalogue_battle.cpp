// The settings of section [Battle]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

int32_t iMaxNumCorpses = 50;
int32_t iMaxNumRagdolls = 10;
float fFirstPersonFieldOfView = 75.0f;
float fThirdPersonFieldOfView = 75.0f;
int32_t iBloodStains = 2;
bool bBlood = true;
float fBloodMultiplier = 2.0f;
float fDamageToSelf = 0.5f;
float fDamageToFriends = 1.0f;
int32_t iBannerMode = 2;
int32_t iBannerOutlineMode = 1;
uint32_t uBannerOutlineColorFriendly = 0x0000FF00;
uint32_t uBannerOutlineColorEnemy = 0x00FF0000;
uint32_t uBannerOutlineColorNeutral = 0x000000FF;
float fDynamicBannerTransparencyMinDistance = 400.0f;
float fDynamicBannerTransparencyMaxDistance = 600.0f;
int32_t iDynamicBannerTransparencyMinAlpha = 165;
int32_t iDynamicBannerTransparencyMaxAlpha = 255;
int32_t iFixedBannerTransparencyAlpha = 215;
int32_t iFixedBannerTransparencyOutlineAlpha = 205;
bool bDynamicBannerTransparency = true;
bool bShowReticle = true;
bool bShowAttackDirection = true;
int32_t iAttackControl = 2;
int32_t iMountedAttackControl = 2;
int32_t iDefendControl = 0;
int32_t iMountedDefendControl = 0;
int32_t iLanceControl = 0;
int32_t iHorseCameraMode = 2;
int32_t iCombatSpeed = 2;
float fBattleSize = 0.3422f;
int32_t iBattleSizeMin = 30;
int32_t iBattleSizeMax = 150;
int32_t iNumWalkSamplePoints = 8;
float fStrafeCooldown = 0.45f;
float fMinInflictedDamageForHighDamageHit = 9.0f;
int32_t iMinSoakedDamageForHighArmorHit = 14;
bool bWeaponsCollideWithGround = false;
float fKickCooldown = 1.8f;
float fJumpCooldown = 2.0f;
float fHorseJumpCooldown = 4.0f;
float fToggleItemModeCooldown = 1.0f;
bool bNoJumpingWhileAttackingMelee = false;
bool bNoJumpingWhileAttackingThrowing = false;
bool bNoJumpingWhileAttackingRanged = false;
bool bNoAttackingWhileJumpingMelee = false;
bool bNoAttackingWhileJumpingThrowing = false;
bool bNoAttackingWhileJumpingRanged = false;
float fGhostModeCameraAcceleration = 25.0f;
float fGhostModeCameraMaxSpeed = 10.0f;
float fGhostModeCameraDamping = 5.0f;
int32_t iMaxNumPrunableMissionObjects = 500;
ConfigVec3 vStickItemToLeftHandOffset = {0.0f, -0.37f, -0.04f};
float fMinActionProgressForAllyCollision = 0.45f;
float fMaxActionProgressForAllyCollision = 0.6f;
float fMinActionProgressForPropCollisionThrust = 0.4f;
float fMinActionProgressForPropCollisionSwingRight = 0.4f;
float fMinActionProgressForPropCollisionSwingLeft = 0.4f;
float fMinActionProgressForPropCollisionOverswing = 0.4f;
float fMaxActionProgressForPropCollisionThrust = 0.8f;
float fMaxActionProgressForPropCollisionSwingRight = 0.8f;
float fMaxActionProgressForPropCollisionSwingLeft = 0.8f;
float fMaxActionProgressForPropCollisionOverswing = 0.75f;
float fRangedDamageToPropsFactor = 0.1f;
float fCouchedDamageToPropsFactor = 0.2f;
float fBonusDamageToPropsFactor = 1.1f;
float fFallDamageMultiplier = 1.0f;
float fHorseChargeDamageMultiplier = 1.0f;
float fCouchedLanceDamageMultiplier = 0.65f;
float fMissileDamageSpeedPower = 1.9f;
float fMeleeDamageSpeedPower = 2.0f;
float fShieldPenetrationOffset = 30.0f;
float fShieldPenetrationFactor = 3.0f;
float fAirFrictionArrow = 0.002f;
float fAirFrictionBullet = 0.002f;
float fExtraSoakFactor = 1.0f;
float fExtraReduceFactor = 1.0f;
float fCutSoakFactor = 0.8f;
float fCutReduceFactor = 1.0f;
float fBluntSoakFactor = 0.5f;
float fBluntReduceFactor = 0.75f;
float fPierceSoakFactor = 0.65f;
float fPierceReduceFactor = 0.5f;
float fCrushthroughThreshold = 2.4f;
float fInterruptThreshold = 3.0f;
float fInterruptThresholdMultiplayer = 1.0f;
float fBrokenShieldPruneTime = 180.0f;
float fDroppedItemPruneTime = 180.0f;
float fMissileItemPruneTime = 180.0f;
int32_t iWeaponTrails = 2;
bool bDismountHorseOnUse = true;
bool bShowMultiplayerGold = true;
bool bMultiplayerWalkEnabled = false;
bool bDropAllItemsOnDeath = false;
bool bDisableZoom = false;
bool bCanObjectsMakeSound = false;
bool bApplyAllAmmoDamageModifiers = false;
bool bUseMissileDamageType = false;
float fFarPlaneDistance = 1250.0f;
bool bCanRunFasterWithSkills = false;
bool bHorsesTryRunningAway = false;
bool bHorsesRearWithAttack = true;
bool bSyncRagdollEffects = false;
bool bCanAdjustCameraDistance = true;
bool bRestrictAttacksMoreInMultiplayer = false;
bool bNoFriendlyFireForBots = false;
float fLancePikeEffectSpeed = 3.0f;
float fLancePikeEffectMinLength = 1.3f;
float fLancePikeEffectMinDamage = 0.0f;
bool bCanUseScenePropsInSinglePlayer = false;
int32_t iMeekModifierSpeedBonus = 0;
int32_t iTimidModifierSpeedBonus = 0;
bool bShorterPistolAiming = false;
bool bCanCrouch = false;
bool bUsePhasedReload = false;
bool bUseCrossbowAsFirearm = false;
bool bCanReloadWhileMoving = false;
float fBraceRotationLimit = 0.01f;
bool bUseHorseSlopeForRiderPosition = false;
bool bTurnAgentAsMultiplayer = false;
bool bApplySkillForCouchingDamage = true;
bool bAdvancedTurnRateFormulaForMelee = false;
bool bAdjustedSweetSpot = false;
bool bAdjustedAttackHoldFactor = false;
bool bAdjustedCrushthrough = false;
bool bAdjustedShieldSkillDamage = false;
bool bAdjustedStagger = false;
bool bAdjustedKnockdown = false;
bool bPolearmStagger = true;
bool bNerfHorseManeuver = false;
bool bItemSpeedAffectSpeedBonusForDamage = true;
bool bTakeAttackersSpeedForRangedSpeedBonus = true;
bool bTweakCrushthroughDamageReduction = false;
bool bRandomTroopEquipping = false;
bool bReduceDamageRandomness = false;
bool bParry = false;
bool bCouchedLanceChambered = false;
float fKickRange = 0.16f;
float fHorseBumpMinSpeed = 3.5f;
bool bAllowKickDuringMeleeAttacks = true;
bool bMoreProficiencyEffectForMovingSpeedWhileReloading = false;
bool bHorseFriendlyFire = false;
bool bShowCrosshair = true;
bool bSyncBlockDirections = false;
float fPowerDrawSkillDamageBonus = 0.14f;
float fPowerThrowSkillDamageBonus = 0.1f;
float fPowerStrikeSkillDamageBonus = 0.08f;
bool bShieldSkillAffectsProtectionArea = true;
float fSpeedPenaltyForTwoHandedAndPolearmWithShield = 0.15f;
float fAdditionalSpeedPenaltyForTwoHandedPropertyWithShield = 0.05f;
float fDamagePenaltyMultiplierForTwoHandedAndPolearmWithShield = 0.85f;
float fAdditionalDamagePenaltyMultiplierForPolearmWithShield = 0.85f;
float fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithShield = 0.9f;
float fDamagePenaltyMultiplierForTwoHandedAndPolearmWithMount = 0.85f;
float fAdditionalDamagePenaltyMultiplierForPolearmWithMount = 0.85f;
float fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithMount = 0.9f;
bool bOverswingAndThrustMusketUsableOnHorseback = false;
bool bOverswingSpearUsableOnHorseback = false;
bool bHorsebackSlashPolearmUsableOnlyWithoutShield = false;
bool bThrustMusketUsableOnlyWithoutShield = false;

namespace {

constexpr SettingEntry kBattleEntries[] = {
    intSetting("iMaxNumCorpses", iMaxNumCorpses, 0, 2000),
    intSetting("iMaxNumRagdolls", iMaxNumRagdolls, 0, 100),
    floatSetting("fFirstPersonFieldOfView", fFirstPersonFieldOfView, 55.0f, 100.0f),
    floatSetting("fThirdPersonFieldOfView", fThirdPersonFieldOfView, 55.0f, 100.0f),
    intSetting("iBloodStains", iBloodStains, 0, 2),
    boolSetting("bBlood", bBlood),
    floatSetting("fBloodMultiplier", fBloodMultiplier),
    floatSetting("fDamageToSelf", fDamageToSelf, 0.1f, 1.0f),
    floatSetting("fDamageToFriends", fDamageToFriends, 0.1f, 1.0f),
    intSetting("iBannerMode", iBannerMode, 0, 3),
    intSetting("iBannerOutlineMode", iBannerOutlineMode, 0, 3),
    uintSetting("uBannerOutlineColorFriendly", uBannerOutlineColorFriendly),
    uintSetting("uBannerOutlineColorEnemy", uBannerOutlineColorEnemy),
    uintSetting("uBannerOutlineColorNeutral", uBannerOutlineColorNeutral),
    floatSetting("fDynamicBannerTransparencyMinDistance", fDynamicBannerTransparencyMinDistance),
    floatSetting("fDynamicBannerTransparencyMaxDistance", fDynamicBannerTransparencyMaxDistance),
    intSetting("iDynamicBannerTransparencyMinAlpha", iDynamicBannerTransparencyMinAlpha),
    intSetting("iDynamicBannerTransparencyMaxAlpha", iDynamicBannerTransparencyMaxAlpha),
    intSetting("iFixedBannerTransparencyAlpha", iFixedBannerTransparencyAlpha),
    intSetting("iFixedBannerTransparencyOutlineAlpha", iFixedBannerTransparencyOutlineAlpha),
    boolSetting("bDynamicBannerTransparency", bDynamicBannerTransparency),
    boolSetting("bShowReticle", bShowReticle),
    boolSetting("bShowAttackDirection", bShowAttackDirection),
    intSetting("iAttackControl", iAttackControl, 0, 3),
    intSetting("iMountedAttackControl", iMountedAttackControl, 0, 3),
    intSetting("iDefendControl", iDefendControl, 0, 3),
    intSetting("iMountedDefendControl", iMountedDefendControl, 0, 3),
    intSetting("iLanceControl", iLanceControl, 0, 2),
    intSetting("iHorseCameraMode", iHorseCameraMode, 0, 3),
    intSetting("iCombatSpeed", iCombatSpeed, 0, 4),
    floatSetting("fBattleSize", fBattleSize, 0.0f, 10.0f),
    intSetting("iBattleSizeMin", iBattleSizeMin),
    intSetting("iBattleSizeMax", iBattleSizeMax),
    intSetting("iNumWalkSamplePoints", iNumWalkSamplePoints),
    floatSetting("fStrafeCooldown", fStrafeCooldown),
    floatSetting("fMinInflictedDamageForHighDamageHit", fMinInflictedDamageForHighDamageHit),
    intSetting("iMinSoakedDamageForHighArmorHit", iMinSoakedDamageForHighArmorHit),
    boolSetting("bWeaponsCollideWithGround", bWeaponsCollideWithGround),
    floatSetting("fKickCooldown", fKickCooldown),
    floatSetting("fJumpCooldown", fJumpCooldown),
    floatSetting("fHorseJumpCooldown", fHorseJumpCooldown),
    floatSetting("fToggleItemModeCooldown", fToggleItemModeCooldown),
    boolSetting("bNoJumpingWhileAttackingMelee", bNoJumpingWhileAttackingMelee),
    boolSetting("bNoJumpingWhileAttackingThrowing", bNoJumpingWhileAttackingThrowing),
    boolSetting("bNoJumpingWhileAttackingRanged", bNoJumpingWhileAttackingRanged),
    boolSetting("bNoAttackingWhileJumpingMelee", bNoAttackingWhileJumpingMelee),
    boolSetting("bNoAttackingWhileJumpingThrowing", bNoAttackingWhileJumpingThrowing),
    boolSetting("bNoAttackingWhileJumpingRanged", bNoAttackingWhileJumpingRanged),
    floatSetting("fGhostModeCameraAcceleration", fGhostModeCameraAcceleration),
    floatSetting("fGhostModeCameraMaxSpeed", fGhostModeCameraMaxSpeed),
    floatSetting("fGhostModeCameraDamping", fGhostModeCameraDamping),
    intSetting("iMaxNumPrunableMissionObjects", iMaxNumPrunableMissionObjects),
    vec3Setting("vStickItemToLeftHandOffset", vStickItemToLeftHandOffset),
    floatSetting("fMinActionProgressForAllyCollision", fMinActionProgressForAllyCollision),
    floatSetting("fMaxActionProgressForAllyCollision", fMaxActionProgressForAllyCollision),
    floatSetting("fMinActionProgressForPropCollisionThrust", fMinActionProgressForPropCollisionThrust),
    floatSetting("fMinActionProgressForPropCollisionSwingRight", fMinActionProgressForPropCollisionSwingRight),
    floatSetting("fMinActionProgressForPropCollisionSwingLeft", fMinActionProgressForPropCollisionSwingLeft),
    floatSetting("fMinActionProgressForPropCollisionOverswing", fMinActionProgressForPropCollisionOverswing),
    floatSetting("fMaxActionProgressForPropCollisionThrust", fMaxActionProgressForPropCollisionThrust),
    floatSetting("fMaxActionProgressForPropCollisionSwingRight", fMaxActionProgressForPropCollisionSwingRight),
    floatSetting("fMaxActionProgressForPropCollisionSwingLeft", fMaxActionProgressForPropCollisionSwingLeft),
    floatSetting("fMaxActionProgressForPropCollisionOverswing", fMaxActionProgressForPropCollisionOverswing),
    floatSetting("fRangedDamageToPropsFactor", fRangedDamageToPropsFactor),
    floatSetting("fCouchedDamageToPropsFactor", fCouchedDamageToPropsFactor),
    floatSetting("fBonusDamageToPropsFactor", fBonusDamageToPropsFactor),
    floatSetting("fFallDamageMultiplier", fFallDamageMultiplier),
    floatSetting("fHorseChargeDamageMultiplier", fHorseChargeDamageMultiplier),
    floatSetting("fCouchedLanceDamageMultiplier", fCouchedLanceDamageMultiplier),
    floatSetting("fMissileDamageSpeedPower", fMissileDamageSpeedPower, 1.0f, 2.0f),
    floatSetting("fMeleeDamageSpeedPower", fMeleeDamageSpeedPower, 1.0f, 2.0f),
    floatSetting("fShieldPenetrationOffset", fShieldPenetrationOffset),
    floatSetting("fShieldPenetrationFactor", fShieldPenetrationFactor),
    floatSetting("fAirFrictionArrow", fAirFrictionArrow),
    floatSetting("fAirFrictionBullet", fAirFrictionBullet),
    floatSetting("fExtraSoakFactor", fExtraSoakFactor),
    floatSetting("fExtraReduceFactor", fExtraReduceFactor),
    floatSetting("fCutSoakFactor", fCutSoakFactor),
    floatSetting("fCutReduceFactor", fCutReduceFactor),
    floatSetting("fBluntSoakFactor", fBluntSoakFactor),
    floatSetting("fBluntReduceFactor", fBluntReduceFactor),
    floatSetting("fPierceSoakFactor", fPierceSoakFactor),
    floatSetting("fPierceReduceFactor", fPierceReduceFactor),
    floatSetting("fCrushthroughThreshold", fCrushthroughThreshold),
    floatSetting("fInterruptThreshold", fInterruptThreshold),
    floatSetting("fInterruptThresholdMultiplayer", fInterruptThresholdMultiplayer),
    floatSetting("fBrokenShieldPruneTime", fBrokenShieldPruneTime),
    floatSetting("fDroppedItemPruneTime", fDroppedItemPruneTime),
    floatSetting("fMissileItemPruneTime", fMissileItemPruneTime),
    intSetting("iWeaponTrails", iWeaponTrails),
    boolSetting("bDismountHorseOnUse", bDismountHorseOnUse),
    boolSetting("bShowMultiplayerGold", bShowMultiplayerGold),
    boolSetting("bMultiplayerWalkEnabled", bMultiplayerWalkEnabled),
    boolSetting("bDropAllItemsOnDeath", bDropAllItemsOnDeath),
    boolSetting("bDisableZoom", bDisableZoom),
    boolSetting("bCanObjectsMakeSound", bCanObjectsMakeSound),
    boolSetting("bApplyAllAmmoDamageModifiers", bApplyAllAmmoDamageModifiers),
    boolSetting("bUseMissileDamageType", bUseMissileDamageType),
    floatSetting("fFarPlaneDistance", fFarPlaneDistance),
    boolSetting("bCanRunFasterWithSkills", bCanRunFasterWithSkills),
    boolSetting("bHorsesTryRunningAway", bHorsesTryRunningAway),
    boolSetting("bHorsesRearWithAttack", bHorsesRearWithAttack),
    boolSetting("bSyncRagdollEffects", bSyncRagdollEffects),
    boolSetting("bCanAdjustCameraDistance", bCanAdjustCameraDistance),
    boolSetting("bRestrictAttacksMoreInMultiplayer", bRestrictAttacksMoreInMultiplayer),
    boolSetting("bNoFriendlyFireForBots", bNoFriendlyFireForBots),
    floatSetting("fLancePikeEffectSpeed", fLancePikeEffectSpeed),
    floatSetting("fLancePikeEffectMinLength", fLancePikeEffectMinLength),
    floatSetting("fLancePikeEffectMinDamage", fLancePikeEffectMinDamage),
    boolSetting("bCanUseScenePropsInSinglePlayer", bCanUseScenePropsInSinglePlayer),
    intSetting("iMeekModifierSpeedBonus", iMeekModifierSpeedBonus),
    intSetting("iTimidModifierSpeedBonus", iTimidModifierSpeedBonus),
    boolSetting("bShorterPistolAiming", bShorterPistolAiming),
    boolSetting("bCanCrouch", bCanCrouch),
    boolSetting("bUsePhasedReload", bUsePhasedReload),
    boolSetting("bUseCrossbowAsFirearm", bUseCrossbowAsFirearm),
    boolSetting("bCanReloadWhileMoving", bCanReloadWhileMoving),
    floatSetting("fBraceRotationLimit", fBraceRotationLimit),
    boolSetting("bUseHorseSlopeForRiderPosition", bUseHorseSlopeForRiderPosition),
    boolSetting("bTurnAgentAsMultiplayer", bTurnAgentAsMultiplayer),
    boolSetting("bApplySkillForCouchingDamage", bApplySkillForCouchingDamage),
    boolSetting("bAdvancedTurnRateFormulaForMelee", bAdvancedTurnRateFormulaForMelee),
    boolSetting("bAdjustedSweetSpot", bAdjustedSweetSpot),
    boolSetting("bAdjustedAttackHoldFactor", bAdjustedAttackHoldFactor),
    boolSetting("bAdjustedCrushthrough", bAdjustedCrushthrough),
    boolSetting("bAdjustedShieldSkillDamage", bAdjustedShieldSkillDamage),
    boolSetting("bAdjustedStagger", bAdjustedStagger),
    boolSetting("bAdjustedKnockdown", bAdjustedKnockdown),
    boolSetting("bPolearmStagger", bPolearmStagger),
    boolSetting("bNerfHorseManeuver", bNerfHorseManeuver),
    boolSetting("bItemSpeedAffectSpeedBonusForDamage", bItemSpeedAffectSpeedBonusForDamage),
    boolSetting("bTakeAttackersSpeedForRangedSpeedBonus", bTakeAttackersSpeedForRangedSpeedBonus),
    boolSetting("bTweakCrushthroughDamageReduction", bTweakCrushthroughDamageReduction),
    boolSetting("bRandomTroopEquipping", bRandomTroopEquipping),
    boolSetting("bReduceDamageRandomness", bReduceDamageRandomness),
    boolSetting("bParry", bParry),
    boolSetting("bCouchedLanceChambered", bCouchedLanceChambered),
    floatSetting("fKickRange", fKickRange),
    floatSetting("fHorseBumpMinSpeed", fHorseBumpMinSpeed),
    boolSetting("bAllowKickDuringMeleeAttacks", bAllowKickDuringMeleeAttacks),
    boolSetting("bMoreProficiencyEffectForMovingSpeedWhileReloading", bMoreProficiencyEffectForMovingSpeedWhileReloading),
    boolSetting("bHorseFriendlyFire", bHorseFriendlyFire),
    boolSetting("bShowCrosshair", bShowCrosshair),
    boolSetting("bSyncBlockDirections", bSyncBlockDirections),
    floatSetting("fPowerDrawSkillDamageBonus", fPowerDrawSkillDamageBonus),
    floatSetting("fPowerThrowSkillDamageBonus", fPowerThrowSkillDamageBonus),
    floatSetting("fPowerStrikeSkillDamageBonus", fPowerStrikeSkillDamageBonus),
    boolSetting("bShieldSkillAffectsProtectionArea", bShieldSkillAffectsProtectionArea),
    floatSetting("fSpeedPenaltyForTwoHandedAndPolearmWithShield", fSpeedPenaltyForTwoHandedAndPolearmWithShield),
    floatSetting("fAdditionalSpeedPenaltyForTwoHandedPropertyWithShield", fAdditionalSpeedPenaltyForTwoHandedPropertyWithShield),
    floatSetting("fDamagePenaltyMultiplierForTwoHandedAndPolearmWithShield", fDamagePenaltyMultiplierForTwoHandedAndPolearmWithShield),
    floatSetting("fAdditionalDamagePenaltyMultiplierForPolearmWithShield", fAdditionalDamagePenaltyMultiplierForPolearmWithShield),
    floatSetting("fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithShield", fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithShield),
    floatSetting("fDamagePenaltyMultiplierForTwoHandedAndPolearmWithMount", fDamagePenaltyMultiplierForTwoHandedAndPolearmWithMount),
    floatSetting("fAdditionalDamagePenaltyMultiplierForPolearmWithMount", fAdditionalDamagePenaltyMultiplierForPolearmWithMount),
    floatSetting("fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithMount", fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithMount),
    boolSetting("bOverswingAndThrustMusketUsableOnHorseback", bOverswingAndThrustMusketUsableOnHorseback),
    boolSetting("bOverswingSpearUsableOnHorseback", bOverswingSpearUsableOnHorseback),
    boolSetting("bHorsebackSlashPolearmUsableOnlyWithoutShield", bHorsebackSlashPolearmUsableOnlyWithoutShield),
    boolSetting("bThrustMusketUsableOnlyWithoutShield", bThrustMusketUsableOnlyWithoutShield),
};

}  // namespace

const SettingSection kBattleSection = {"Battle", kBattleEntries};
