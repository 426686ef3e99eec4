// The settings of section [Battle]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

// These variables are not const, because the table below hands them out to be overwritten with
// configured values; what is written here holds until then. The range, 0 to 2000 for this one,
// stands apart in the table, so a new default has to be kept inside it by hand: a constexpr table
// cannot read the value of a variable.
int32_t iMaxNumCorpses = 50;
// The range ends at 100 here, far below that of iMaxNumCorpses: a configured 500 is cut to 100 for
// this one but passes unchanged for the other.
int32_t iMaxNumRagdolls = 10;
// Both views have the same default and the same range, 55 to 100, but separate entries. A
// configured 40 becomes 55 and 120 becomes 100, for the view it was given for and not for the
// other.
float fFirstPersonFieldOfView = 75.0f;
float fThirdPersonFieldOfView = 75.0f;
// The default is already the top of the range 0 to 2, so a configured value can only keep or lower
// it; 5 ends as 2.
int32_t iBloodStains = 2;
bool bBlood = true;
// The entry passes no bounds, so code that uses this multiplier must be ready for values far from
// 2.0, zero and negative ones included.
float fBloodMultiplier = 2.0f;
// The range starts at 0.1, not at 0, so a configured 0 comes out as 0.1 and cannot switch the
// damage off. Lower the bound in the table as well if that should become possible.
float fDamageToSelf = 0.5f;
// Same range as fDamageToSelf, 0.1 to 1.0, but the default sits on the upper bound, so
// configuration can reduce this value and never raise it.
float fDamageToFriends = 1.0f;
// Both banner modes accept 0 to 3. A new mode 4 would need a wider range in the table too, or it
// would be clamped back to 3.
int32_t iBannerMode = 2;
int32_t iBannerOutlineMode = 1;
// The three colours each fill one byte with 0xFF: bits 8 to 15 here, 16 to 23 for the enemy and 0
// to 7 for the neutral one. The top byte is zero in all three. Their entries pass no range, so a
// configured value may use all 32 bits.
uint32_t uBannerOutlineColorFriendly = 0x0000FF00;
uint32_t uBannerOutlineColorEnemy = 0x00FF0000;
uint32_t uBannerOutlineColorNeutral = 0x000000FF;
// This and the next value are the two ends of one span, 200 wide by default. The table handles
// them as unrelated entries and does not compare them, so change one default with the other in
// view.
float fDynamicBannerTransparencyMinDistance = 400.0f;
float fDynamicBannerTransparencyMaxDistance = 600.0f;
// The defaults of the four alpha settings lie between 165 and 255, but their entries pass no
// bounds. Code that packs one of them into a byte has to limit it first.
int32_t iDynamicBannerTransparencyMinAlpha = 165;
int32_t iDynamicBannerTransparencyMaxAlpha = 255;
// The fixed pair has its own numbers, 215 and 205 for the outline, and does not follow the dynamic
// minimum and maximum above.
int32_t iFixedBannerTransparencyAlpha = 215;
int32_t iFixedBannerTransparencyOutlineAlpha = 205;
bool bDynamicBannerTransparency = true;
bool bShowReticle = true;
bool bShowAttackDirection = true;
// On foot and mounted are separate settings, both for attack and for defence, each with the range
// 0 to 3. A change meant for both situations has to be made to two variables.
int32_t iAttackControl = 2;
int32_t iMountedAttackControl = 2;
int32_t iDefendControl = 0;
int32_t iMountedDefendControl = 0;
// The range is one shorter than that of the attack and defend controls: 0 to 2, so a 3 that is
// valid for those becomes 2 here.
int32_t iLanceControl = 0;
int32_t iHorseCameraMode = 2;
// The default is the middle of the range 0 to 4, which leaves two steps in either direction.
int32_t iCombatSpeed = 2;
// A float with the range 0.0 to 10.0, not a head count: a configured 150 would end as 10. The two
// whole numbers that follow are separate entries, without a range.
float fBattleSize = 0.3422f;
int32_t iBattleSizeMin = 30;
int32_t iBattleSizeMax = 150;
// No lower limit is passed in the table, so a loop or a division that uses this count cannot take
// it to be positive.
int32_t iNumWalkSamplePoints = 8;
float fStrafeCooldown = 0.45f;
// The two thresholds differ in type. This one can hold 9.5, while the next stores whole numbers;
// the setting function used in the table has to match the variable's type.
float fMinInflictedDamageForHighDamageHit = 9.0f;
int32_t iMinSoakedDamageForHighArmorHit = 14;
bool bWeaponsCollideWithGround = false;
// The defaults of the four cooldowns from here on are independent literals. That the horse jump,
// at 4.0, is twice the jump on foot is not computed, so changing fJumpCooldown does not carry
// over.
float fKickCooldown = 1.8f;
float fJumpCooldown = 2.0f;
float fHorseJumpCooldown = 4.0f;
float fToggleItemModeCooldown = 1.0f;
// Six independent flags: three forbid jumping during an attack and three forbid attacking during a
// jump, split into melee, throwing and ranged. Setting one direction does not imply the other, and
// all start as false, so nothing is forbidden by default.
bool bNoJumpingWhileAttackingMelee = false;
bool bNoJumpingWhileAttackingThrowing = false;
bool bNoJumpingWhileAttackingRanged = false;
bool bNoAttackingWhileJumpingMelee = false;
bool bNoAttackingWhileJumpingThrowing = false;
bool bNoAttackingWhileJumpingRanged = false;
// The acceleration, top speed and damping of this camera are tuned by three unbounded entries; the
// defaults 25, 10 and 5 are separate numbers, none derived from another.
float fGhostModeCameraAcceleration = 25.0f;
float fGhostModeCameraMaxSpeed = 10.0f;
float fGhostModeCameraDamping = 5.0f;
// Unlike the corpse and ragdoll limits at the top, this limit has no range in the table, so a
// configured value is not cut to a maximum.
int32_t iMaxNumPrunableMissionObjects = 500;
// The three components are set as one entry through vec3Setting, so they share a single name in
// the table; by default the first is zero and the other two are negative.
ConfigVec3 vStickItemToLeftHandOffset = {0.0f, -0.37f, -0.04f};
// Start and end of a window of action progress, 0.45 to 0.6 by default. The two are separate
// entries without bounds, so neither the order nor a limit of 0 to 1 is enforced by the table.
float fMinActionProgressForAllyCollision = 0.45f;
float fMaxActionProgressForAllyCollision = 0.6f;
// The prop windows are kept per attack direction, with the four starts listed first and the four
// ends after them in the same order. To change one direction, edit the matching lines of both
// groups.
float fMinActionProgressForPropCollisionThrust = 0.4f;
float fMinActionProgressForPropCollisionSwingRight = 0.4f;
float fMinActionProgressForPropCollisionSwingLeft = 0.4f;
float fMinActionProgressForPropCollisionOverswing = 0.4f;
float fMaxActionProgressForPropCollisionThrust = 0.8f;
float fMaxActionProgressForPropCollisionSwingRight = 0.8f;
float fMaxActionProgressForPropCollisionSwingLeft = 0.8f;
// The one end that differs: overswing closes at 0.75 where the other three close at 0.8, so its
// default window is 0.35 long instead of 0.4.
float fMaxActionProgressForPropCollisionOverswing = 0.75f;
// As multipliers, the three defaults turn 100 points into 10, 20 and 110: the first two reduce,
// and only the bonus factor increases.
float fRangedDamageToPropsFactor = 0.1f;
float fCouchedDamageToPropsFactor = 0.2f;
float fBonusDamageToPropsFactor = 1.1f;
// As a multiplier, 1.0 changes nothing, so this and the horse charge value are neutral by default,
// while the couched lance value of 0.65 takes off about a third.
float fFallDamageMultiplier = 1.0f;
float fHorseChargeDamageMultiplier = 1.0f;
float fCouchedLanceDamageMultiplier = 0.65f;
// Both speed powers are limited to 1.0 to 2.0. This one starts just under the top and the melee
// one on it, so a configured 2.5 gives 2.0 for either.
float fMissileDamageSpeedPower = 1.9f;
float fMeleeDamageSpeedPower = 2.0f;
float fShieldPenetrationOffset = 30.0f;
float fShieldPenetrationFactor = 3.0f;
// Arrow and bullet begin with equal friction but are stored separately. With so small a number,
// rounding to two decimals would give 0.00, so keep the full precision when editing it.
float fAirFrictionArrow = 0.002f;
float fAirFrictionBullet = 0.002f;
// The extra pair starts at 1.0, neutral if multiplied in; the three pairs after it hold one soak
// and one reduce factor per damage type.
float fExtraSoakFactor = 1.0f;
float fExtraReduceFactor = 1.0f;
// The order of soak and reduce is not the same for every type: cut has 0.8 and 1.0, blunt 0.5 and
// 0.75, but pierce 0.65 and 0.5, where the soak factor is the larger.
float fCutSoakFactor = 0.8f;
float fCutReduceFactor = 1.0f;
float fBluntSoakFactor = 0.5f;
float fBluntReduceFactor = 0.75f;
float fPierceSoakFactor = 0.65f;
float fPierceReduceFactor = 0.5f;
float fCrushthroughThreshold = 2.4f;
// Multiplayer has its own threshold, 1.0 against 3.0 here. Code that reads this variable has to
// pick between the two, since neither entry updates the other.
float fInterruptThreshold = 3.0f;
float fInterruptThresholdMultiplayer = 1.0f;
// Shields, dropped items and missiles share the number 180 through three literals, not a common
// constant. To change the time for all of them, edit all three lines.
float fBrokenShieldPruneTime = 180.0f;
float fDroppedItemPruneTime = 180.0f;
float fMissileItemPruneTime = 180.0f;
// No range is given for this mode, although iBloodStains with the same default has one, so values
// above 2 are not clamped by the table and readers must cope with them.
int32_t iWeaponTrails = 2;
bool bDismountHorseOnUse = true;
bool bShowMultiplayerGold = true;
bool bMultiplayerWalkEnabled = false;
bool bDropAllItemsOnDeath = false;
bool bDisableZoom = false;
bool bCanObjectsMakeSound = false;
bool bApplyAllAmmoDamageModifiers = false;
bool bUseMissileDamageType = false;
// The draw distance is unbounded in the table; code that builds a projection from it must itself
// see that it lies beyond the near plane.
float fFarPlaneDistance = 1250.0f;
bool bCanRunFasterWithSkills = false;
bool bHorsesTryRunningAway = false;
bool bHorsesRearWithAttack = true;
bool bSyncRagdollEffects = false;
bool bCanAdjustCameraDistance = true;
bool bRestrictAttacksMoreInMultiplayer = false;
bool bNoFriendlyFireForBots = false;
// Speed, length and damage are three separate minimum-like conditions. The damage value starts at
// 0.0, while the speed and the length start above zero.
float fLancePikeEffectSpeed = 3.0f;
float fLancePikeEffectMinLength = 1.3f;
float fLancePikeEffectMinDamage = 0.0f;
bool bCanUseScenePropsInSinglePlayer = false;
// Both modifier bonuses are zero by default, so added to a speed they change nothing until
// configuration sets them. They are signed and have no range, so negative values are possible.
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
// The flags named bAdjusted are six independent switches, all false by default. Turning on one
// formula leaves the others as they were, so a test of one should state what the rest are set to.
bool bAdjustedSweetSpot = false;
bool bAdjustedAttackHoldFactor = false;
bool bAdjustedCrushthrough = false;
bool bAdjustedShieldSkillDamage = false;
bool bAdjustedStagger = false;
bool bAdjustedKnockdown = false;
// This flag starts as true, unlike bAdjustedStagger and the other switches just above it, so do
// not carry their default over when reordering the group.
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
// The three skill bonuses have different defaults, 0.14, 0.1 and 0.08, and no bounds. They are
// fractions rather than percentages: 14 in place of 0.14 would be a hundred times as much.
float fPowerDrawSkillDamageBonus = 0.14f;
float fPowerThrowSkillDamageBonus = 0.1f;
float fPowerStrikeSkillDamageBonus = 0.08f;
bool bShieldSkillAffectsProtectionArea = true;
// The two speed settings are penalties near 0, while the damage settings after them are
// multipliers near 1. The scales run in opposite directions, so a value cannot be copied from one
// kind to the other.
float fSpeedPenaltyForTwoHandedAndPolearmWithShield = 0.15f;
float fAdditionalSpeedPenaltyForTwoHandedPropertyWithShield = 0.05f;
float fDamagePenaltyMultiplierForTwoHandedAndPolearmWithShield = 0.85f;
float fAdditionalDamagePenaltyMultiplierForPolearmWithShield = 0.85f;
float fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithShield = 0.9f;
// The three mount multipliers repeat the shield numbers, 0.85, 0.85 and 0.9, as separate literals,
// so retuning the shield group does not touch them.
float fDamagePenaltyMultiplierForTwoHandedAndPolearmWithMount = 0.85f;
float fAdditionalDamagePenaltyMultiplierForPolearmWithMount = 0.85f;
float fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithMount = 0.9f;
// The last four flags differ in sense: true widens what is usable for the first two and narrows it
// for the last two. All false therefore means neither the permissions nor the restrictions apply.
bool bOverswingAndThrustMusketUsableOnHorseback = false;
bool bOverswingSpearUsableOnHorseback = false;
bool bHorsebackSlashPolearmUsableOnlyWithoutShield = false;
bool bThrustMusketUsableOnlyWithoutShield = false;

namespace {

// An entry names its variable twice, as text and as the object itself, so renaming the variable
// does not rename the setting; keep the two alike. Being constexpr, the table can refer only to
// objects of static storage duration, which the globals above are. Where a range exists it follows
// the variable, lower bound first. A new setting needs both a definition above and an entry here,
// at the same place in the order.
constexpr SettingEntry kBattleEntries[] = {
    moduleSets(intSetting("iMaxNumCorpses", iMaxNumCorpses, 0, 2000)),
    moduleSets(intSetting("iMaxNumRagdolls", iMaxNumRagdolls, 0, 100)),
    moduleSets(floatSetting("fFirstPersonFieldOfView", fFirstPersonFieldOfView, 55.0f, 100.0f)),
    moduleSets(floatSetting("fThirdPersonFieldOfView", fThirdPersonFieldOfView, 55.0f, 100.0f)),
    moduleSets(intSetting("iBloodStains", iBloodStains, 0, 2)),
    moduleSets(boolSetting("bBlood", bBlood)),
    moduleSets(floatSetting("fBloodMultiplier", fBloodMultiplier)),
    moduleSets(floatSetting("fDamageToSelf", fDamageToSelf, 0.1f, 1.0f)),
    moduleSets(floatSetting("fDamageToFriends", fDamageToFriends, 0.1f, 1.0f)),
    moduleSets(intSetting("iBannerMode", iBannerMode, 0, 3)),
    moduleSets(intSetting("iBannerOutlineMode", iBannerOutlineMode, 0, 3)),
    moduleSets(uintSetting("uBannerOutlineColorFriendly", uBannerOutlineColorFriendly)),
    moduleSets(uintSetting("uBannerOutlineColorEnemy", uBannerOutlineColorEnemy)),
    moduleSets(uintSetting("uBannerOutlineColorNeutral", uBannerOutlineColorNeutral)),
    moduleSets(floatSetting("fDynamicBannerTransparencyMinDistance", fDynamicBannerTransparencyMinDistance)),
    moduleSets(floatSetting("fDynamicBannerTransparencyMaxDistance", fDynamicBannerTransparencyMaxDistance)),
    moduleSets(intSetting("iDynamicBannerTransparencyMinAlpha", iDynamicBannerTransparencyMinAlpha)),
    moduleSets(intSetting("iDynamicBannerTransparencyMaxAlpha", iDynamicBannerTransparencyMaxAlpha)),
    moduleSets(intSetting("iFixedBannerTransparencyAlpha", iFixedBannerTransparencyAlpha)),
    moduleSets(intSetting("iFixedBannerTransparencyOutlineAlpha", iFixedBannerTransparencyOutlineAlpha)),
    moduleSets(boolSetting("bDynamicBannerTransparency", bDynamicBannerTransparency)),
    moduleSets(boolSetting("bShowReticle", bShowReticle)),
    moduleSets(boolSetting("bShowAttackDirection", bShowAttackDirection)),
    moduleSets(intSetting("iAttackControl", iAttackControl, 0, 3)),
    moduleSets(intSetting("iMountedAttackControl", iMountedAttackControl, 0, 3)),
    moduleSets(intSetting("iDefendControl", iDefendControl, 0, 3)),
    moduleSets(intSetting("iMountedDefendControl", iMountedDefendControl, 0, 3)),
    moduleSets(intSetting("iLanceControl", iLanceControl, 0, 2)),
    moduleSets(intSetting("iHorseCameraMode", iHorseCameraMode, 0, 3)),
    moduleSets(intSetting("iCombatSpeed", iCombatSpeed, 0, 4)),
    moduleSets(floatSetting("fBattleSize", fBattleSize, 0.0f, 10.0f)),
    moduleSets(intSetting("iBattleSizeMin", iBattleSizeMin)),
    moduleSets(intSetting("iBattleSizeMax", iBattleSizeMax)),
    moduleSets(intSetting("iNumWalkSamplePoints", iNumWalkSamplePoints)),
    moduleSets(floatSetting("fStrafeCooldown", fStrafeCooldown)),
    moduleSets(floatSetting("fMinInflictedDamageForHighDamageHit", fMinInflictedDamageForHighDamageHit)),
    moduleSets(intSetting("iMinSoakedDamageForHighArmorHit", iMinSoakedDamageForHighArmorHit)),
    moduleSets(boolSetting("bWeaponsCollideWithGround", bWeaponsCollideWithGround)),
    moduleSets(floatSetting("fKickCooldown", fKickCooldown)),
    moduleSets(floatSetting("fJumpCooldown", fJumpCooldown)),
    moduleSets(floatSetting("fHorseJumpCooldown", fHorseJumpCooldown)),
    moduleSets(floatSetting("fToggleItemModeCooldown", fToggleItemModeCooldown)),
    moduleSets(boolSetting("bNoJumpingWhileAttackingMelee", bNoJumpingWhileAttackingMelee)),
    moduleSets(boolSetting("bNoJumpingWhileAttackingThrowing", bNoJumpingWhileAttackingThrowing)),
    moduleSets(boolSetting("bNoJumpingWhileAttackingRanged", bNoJumpingWhileAttackingRanged)),
    moduleSets(boolSetting("bNoAttackingWhileJumpingMelee", bNoAttackingWhileJumpingMelee)),
    moduleSets(boolSetting("bNoAttackingWhileJumpingThrowing", bNoAttackingWhileJumpingThrowing)),
    moduleSets(boolSetting("bNoAttackingWhileJumpingRanged", bNoAttackingWhileJumpingRanged)),
    moduleSets(floatSetting("fGhostModeCameraAcceleration", fGhostModeCameraAcceleration)),
    moduleSets(floatSetting("fGhostModeCameraMaxSpeed", fGhostModeCameraMaxSpeed)),
    moduleSets(floatSetting("fGhostModeCameraDamping", fGhostModeCameraDamping)),
    moduleSets(intSetting("iMaxNumPrunableMissionObjects", iMaxNumPrunableMissionObjects)),
    moduleSets(vec3Setting("vStickItemToLeftHandOffset", vStickItemToLeftHandOffset)),
    moduleSets(floatSetting("fMinActionProgressForAllyCollision", fMinActionProgressForAllyCollision)),
    moduleSets(floatSetting("fMaxActionProgressForAllyCollision", fMaxActionProgressForAllyCollision)),
    moduleSets(floatSetting("fMinActionProgressForPropCollisionThrust", fMinActionProgressForPropCollisionThrust)),
    moduleSets(floatSetting("fMinActionProgressForPropCollisionSwingRight",
                            fMinActionProgressForPropCollisionSwingRight)),
    moduleSets(floatSetting("fMinActionProgressForPropCollisionSwingLeft",
                            fMinActionProgressForPropCollisionSwingLeft)),
    moduleSets(floatSetting("fMinActionProgressForPropCollisionOverswing",
                            fMinActionProgressForPropCollisionOverswing)),
    moduleSets(floatSetting("fMaxActionProgressForPropCollisionThrust", fMaxActionProgressForPropCollisionThrust)),
    moduleSets(floatSetting("fMaxActionProgressForPropCollisionSwingRight",
                            fMaxActionProgressForPropCollisionSwingRight)),
    moduleSets(floatSetting("fMaxActionProgressForPropCollisionSwingLeft",
                            fMaxActionProgressForPropCollisionSwingLeft)),
    moduleSets(floatSetting("fMaxActionProgressForPropCollisionOverswing",
                            fMaxActionProgressForPropCollisionOverswing)),
    moduleSets(floatSetting("fRangedDamageToPropsFactor", fRangedDamageToPropsFactor)),
    moduleSets(floatSetting("fCouchedDamageToPropsFactor", fCouchedDamageToPropsFactor)),
    moduleSets(floatSetting("fBonusDamageToPropsFactor", fBonusDamageToPropsFactor)),
    moduleSets(floatSetting("fFallDamageMultiplier", fFallDamageMultiplier)),
    moduleSets(floatSetting("fHorseChargeDamageMultiplier", fHorseChargeDamageMultiplier)),
    moduleSets(floatSetting("fCouchedLanceDamageMultiplier", fCouchedLanceDamageMultiplier)),
    moduleSets(floatSetting("fMissileDamageSpeedPower", fMissileDamageSpeedPower, 1.0f, 2.0f)),
    moduleSets(floatSetting("fMeleeDamageSpeedPower", fMeleeDamageSpeedPower, 1.0f, 2.0f)),
    moduleSets(floatSetting("fShieldPenetrationOffset", fShieldPenetrationOffset)),
    moduleSets(floatSetting("fShieldPenetrationFactor", fShieldPenetrationFactor)),
    moduleSets(floatSetting("fAirFrictionArrow", fAirFrictionArrow)),
    moduleSets(floatSetting("fAirFrictionBullet", fAirFrictionBullet)),
    moduleSets(floatSetting("fExtraSoakFactor", fExtraSoakFactor)),
    moduleSets(floatSetting("fExtraReduceFactor", fExtraReduceFactor)),
    moduleSets(floatSetting("fCutSoakFactor", fCutSoakFactor)),
    moduleSets(floatSetting("fCutReduceFactor", fCutReduceFactor)),
    moduleSets(floatSetting("fBluntSoakFactor", fBluntSoakFactor)),
    moduleSets(floatSetting("fBluntReduceFactor", fBluntReduceFactor)),
    moduleSets(floatSetting("fPierceSoakFactor", fPierceSoakFactor)),
    moduleSets(floatSetting("fPierceReduceFactor", fPierceReduceFactor)),
    moduleSets(floatSetting("fCrushthroughThreshold", fCrushthroughThreshold)),
    moduleSets(floatSetting("fInterruptThreshold", fInterruptThreshold)),
    moduleSets(floatSetting("fInterruptThresholdMultiplayer", fInterruptThresholdMultiplayer)),
    moduleSets(floatSetting("fBrokenShieldPruneTime", fBrokenShieldPruneTime)),
    moduleSets(floatSetting("fDroppedItemPruneTime", fDroppedItemPruneTime)),
    moduleSets(floatSetting("fMissileItemPruneTime", fMissileItemPruneTime)),
    moduleSets(intSetting("iWeaponTrails", iWeaponTrails)),
    moduleSets(boolSetting("bDismountHorseOnUse", bDismountHorseOnUse)),
    moduleSets(boolSetting("bShowMultiplayerGold", bShowMultiplayerGold)),
    moduleSets(boolSetting("bMultiplayerWalkEnabled", bMultiplayerWalkEnabled)),
    moduleSets(boolSetting("bDropAllItemsOnDeath", bDropAllItemsOnDeath)),
    moduleSets(boolSetting("bDisableZoom", bDisableZoom)),
    moduleSets(boolSetting("bCanObjectsMakeSound", bCanObjectsMakeSound)),
    moduleSets(boolSetting("bApplyAllAmmoDamageModifiers", bApplyAllAmmoDamageModifiers)),
    moduleSets(boolSetting("bUseMissileDamageType", bUseMissileDamageType)),
    moduleSets(floatSetting("fFarPlaneDistance", fFarPlaneDistance)),
    moduleSets(boolSetting("bCanRunFasterWithSkills", bCanRunFasterWithSkills)),
    moduleSets(boolSetting("bHorsesTryRunningAway", bHorsesTryRunningAway)),
    moduleSets(boolSetting("bHorsesRearWithAttack", bHorsesRearWithAttack)),
    moduleSets(boolSetting("bSyncRagdollEffects", bSyncRagdollEffects)),
    moduleSets(boolSetting("bCanAdjustCameraDistance", bCanAdjustCameraDistance)),
    moduleSets(boolSetting("bRestrictAttacksMoreInMultiplayer", bRestrictAttacksMoreInMultiplayer)),
    moduleSets(boolSetting("bNoFriendlyFireForBots", bNoFriendlyFireForBots)),
    moduleSets(floatSetting("fLancePikeEffectSpeed", fLancePikeEffectSpeed)),
    moduleSets(floatSetting("fLancePikeEffectMinLength", fLancePikeEffectMinLength)),
    moduleSets(floatSetting("fLancePikeEffectMinDamage", fLancePikeEffectMinDamage)),
    moduleSets(boolSetting("bCanUseScenePropsInSinglePlayer", bCanUseScenePropsInSinglePlayer)),
    moduleSets(intSetting("iMeekModifierSpeedBonus", iMeekModifierSpeedBonus)),
    moduleSets(intSetting("iTimidModifierSpeedBonus", iTimidModifierSpeedBonus)),
    moduleSets(boolSetting("bShorterPistolAiming", bShorterPistolAiming)),
    moduleSets(boolSetting("bCanCrouch", bCanCrouch)),
    moduleSets(boolSetting("bUsePhasedReload", bUsePhasedReload)),
    moduleSets(boolSetting("bUseCrossbowAsFirearm", bUseCrossbowAsFirearm)),
    moduleSets(boolSetting("bCanReloadWhileMoving", bCanReloadWhileMoving)),
    moduleSets(floatSetting("fBraceRotationLimit", fBraceRotationLimit)),
    moduleSets(boolSetting("bUseHorseSlopeForRiderPosition", bUseHorseSlopeForRiderPosition)),
    moduleSets(boolSetting("bTurnAgentAsMultiplayer", bTurnAgentAsMultiplayer)),
    moduleSets(boolSetting("bApplySkillForCouchingDamage", bApplySkillForCouchingDamage)),
    moduleSets(boolSetting("bAdvancedTurnRateFormulaForMelee", bAdvancedTurnRateFormulaForMelee)),
    moduleSets(boolSetting("bAdjustedSweetSpot", bAdjustedSweetSpot)),
    moduleSets(boolSetting("bAdjustedAttackHoldFactor", bAdjustedAttackHoldFactor)),
    moduleSets(boolSetting("bAdjustedCrushthrough", bAdjustedCrushthrough)),
    moduleSets(boolSetting("bAdjustedShieldSkillDamage", bAdjustedShieldSkillDamage)),
    moduleSets(boolSetting("bAdjustedStagger", bAdjustedStagger)),
    moduleSets(boolSetting("bAdjustedKnockdown", bAdjustedKnockdown)),
    moduleSets(boolSetting("bPolearmStagger", bPolearmStagger)),
    moduleSets(boolSetting("bNerfHorseManeuver", bNerfHorseManeuver)),
    moduleSets(boolSetting("bItemSpeedAffectSpeedBonusForDamage", bItemSpeedAffectSpeedBonusForDamage)),
    moduleSets(boolSetting("bTakeAttackersSpeedForRangedSpeedBonus", bTakeAttackersSpeedForRangedSpeedBonus)),
    moduleSets(boolSetting("bTweakCrushthroughDamageReduction", bTweakCrushthroughDamageReduction)),
    moduleSets(boolSetting("bRandomTroopEquipping", bRandomTroopEquipping)),
    moduleSets(boolSetting("bReduceDamageRandomness", bReduceDamageRandomness)),
    moduleSets(boolSetting("bParry", bParry)),
    moduleSets(boolSetting("bCouchedLanceChambered", bCouchedLanceChambered)),
    moduleSets(floatSetting("fKickRange", fKickRange)),
    moduleSets(floatSetting("fHorseBumpMinSpeed", fHorseBumpMinSpeed)),
    moduleSets(boolSetting("bAllowKickDuringMeleeAttacks", bAllowKickDuringMeleeAttacks)),
    moduleSets(boolSetting("bMoreProficiencyEffectForMovingSpeedWhileReloading",
                           bMoreProficiencyEffectForMovingSpeedWhileReloading)),
    moduleSets(boolSetting("bHorseFriendlyFire", bHorseFriendlyFire)),
    moduleSets(boolSetting("bShowCrosshair", bShowCrosshair)),
    moduleSets(boolSetting("bSyncBlockDirections", bSyncBlockDirections)),
    moduleSets(floatSetting("fPowerDrawSkillDamageBonus", fPowerDrawSkillDamageBonus)),
    moduleSets(floatSetting("fPowerThrowSkillDamageBonus", fPowerThrowSkillDamageBonus)),
    moduleSets(floatSetting("fPowerStrikeSkillDamageBonus", fPowerStrikeSkillDamageBonus)),
    moduleSets(boolSetting("bShieldSkillAffectsProtectionArea", bShieldSkillAffectsProtectionArea)),
    moduleSets(floatSetting("fSpeedPenaltyForTwoHandedAndPolearmWithShield",
                            fSpeedPenaltyForTwoHandedAndPolearmWithShield)),
    moduleSets(floatSetting("fAdditionalSpeedPenaltyForTwoHandedPropertyWithShield",
                            fAdditionalSpeedPenaltyForTwoHandedPropertyWithShield)),
    moduleSets(floatSetting("fDamagePenaltyMultiplierForTwoHandedAndPolearmWithShield",
                            fDamagePenaltyMultiplierForTwoHandedAndPolearmWithShield)),
    moduleSets(floatSetting("fAdditionalDamagePenaltyMultiplierForPolearmWithShield",
                            fAdditionalDamagePenaltyMultiplierForPolearmWithShield)),
    moduleSets(floatSetting("fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithShield",
                            fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithShield)),
    moduleSets(floatSetting("fDamagePenaltyMultiplierForTwoHandedAndPolearmWithMount",
                            fDamagePenaltyMultiplierForTwoHandedAndPolearmWithMount)),
    moduleSets(floatSetting("fAdditionalDamagePenaltyMultiplierForPolearmWithMount",
                            fAdditionalDamagePenaltyMultiplierForPolearmWithMount)),
    moduleSets(floatSetting("fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithMount",
                            fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithMount)),
    moduleSets(boolSetting("bOverswingAndThrustMusketUsableOnHorseback", bOverswingAndThrustMusketUsableOnHorseback)),
    moduleSets(boolSetting("bOverswingSpearUsableOnHorseback", bOverswingSpearUsableOnHorseback)),
    moduleSets(boolSetting("bHorsebackSlashPolearmUsableOnlyWithoutShield",
                           bHorsebackSlashPolearmUsableOnlyWithoutShield)),
    moduleSets(boolSetting("bThrustMusketUsableOnlyWithoutShield", bThrustMusketUsableOnlyWithoutShield)),
};

}  // namespace

// The table is local to this file and is reached through this object. A const object at namespace
// scope is itself local unless an earlier declaration says extern, so other files depend on such a
// declaration in an included header.
const SettingSection kBattleSection = {"Battle", kBattleEntries};
