// The engine settings: one program-wide variable per configuration key,
// named by the key, holding the key's built-in default until the
// configuration files are read (settings/config_store.h). Every subsystem
// reads these directly. Types follow the key's first letter: i int32_t,
// u uint32_t (colours), f float, b bool, s EngineString, c char, v a vector.
// The keys that configure base's services are declared in
// base/base_settings.h (included here) and defined in base.
#pragma once

#include <cstdint>

#include "base/base_settings.h"
#include "settings/config_store_types.h"

// A forward declaration is enough for the extern lines below, which need neither the size nor the
// members of the class. Code that reads or assigns a string setting has to see the full class,
// which is why the catalogue files include base/engine_string.h.
class EngineString;

// Derived from the settings whenever the configuration is read.
// iNumPlayersLimit + 1: the number of agent groups a mission keeps.
extern int32_t gNumGroups;
// 29 when bCanCrouch is set, else 28.
extern int32_t gNumReplicatedAgentFields;

// [Battle]
extern int32_t iMaxNumCorpses;
extern int32_t iMaxNumRagdolls;
extern float fFirstPersonFieldOfView;
extern float fThirdPersonFieldOfView;
extern int32_t iBloodStains;
extern bool bBlood;
extern float fBloodMultiplier;
extern float fDamageToSelf;
extern float fDamageToFriends;
extern int32_t iBannerMode;
extern int32_t iBannerOutlineMode;
// Unsigned so that all 32 bits can carry colour: 0xFF000000 stays 4278190080 here, whereas an
// int32_t would hold it as -16777216.
extern uint32_t uBannerOutlineColorFriendly;
extern uint32_t uBannerOutlineColorEnemy;
extern uint32_t uBannerOutlineColorNeutral;
// Two spans that belong together, one of distance and one of alpha, each with its own minimum and
// maximum variable. Code that blends across the distance span divides by maximum minus minimum, so
// it has to allow for the two being equal.
extern float fDynamicBannerTransparencyMinDistance;
extern float fDynamicBannerTransparencyMaxDistance;
extern int32_t iDynamicBannerTransparencyMinAlpha;
extern int32_t iDynamicBannerTransparencyMaxAlpha;
extern int32_t iFixedBannerTransparencyAlpha;
extern int32_t iFixedBannerTransparencyOutlineAlpha;
extern bool bDynamicBannerTransparency;
extern bool bShowReticle;
extern bool bShowAttackDirection;
extern int32_t iAttackControl;
extern int32_t iMountedAttackControl;
extern int32_t iDefendControl;
extern int32_t iMountedDefendControl;
extern int32_t iLanceControl;
extern int32_t iHorseCameraMode;
extern int32_t iCombatSpeed;
extern float fBattleSize;
// The two limits are whole numbers while fBattleSize is a float, so a calculation that mixes them
// runs in float and needs a deliberate rounding step to get back to a count.
extern int32_t iBattleSizeMin;
extern int32_t iBattleSizeMax;
extern int32_t iNumWalkSamplePoints;
extern float fStrafeCooldown;
extern float fMinInflictedDamageForHighDamageHit;
extern int32_t iMinSoakedDamageForHighArmorHit;
extern bool bWeaponsCollideWithGround;
extern float fKickCooldown;
extern float fJumpCooldown;
extern float fHorseJumpCooldown;
extern float fToggleItemModeCooldown;
extern bool bNoJumpingWhileAttackingMelee;
extern bool bNoJumpingWhileAttackingThrowing;
extern bool bNoJumpingWhileAttackingRanged;
extern bool bNoAttackingWhileJumpingMelee;
extern bool bNoAttackingWhileJumpingThrowing;
extern bool bNoAttackingWhileJumpingRanged;
extern float fGhostModeCameraAcceleration;
extern float fGhostModeCameraMaxSpeed;
extern float fGhostModeCameraDamping;
extern int32_t iMaxNumPrunableMissionObjects;
// The letter v does not tell which vector type is meant: this one is a ConfigVec3, the map
// settings use ConfigVec2 and the console window uses ConfigIntVec2. All three names come in
// through the headers included above.
extern ConfigVec3 vStickItemToLeftHandOffset;
extern float fMinActionProgressForAllyCollision;
extern float fMaxActionProgressForAllyCollision;
// Eight variables make four windows, one for each attack direction: the four minimums come first,
// then the four maximums in the same order of thrust, swing right, swing left and overswing. A
// further direction would need a variable in both halves.
extern float fMinActionProgressForPropCollisionThrust;
extern float fMinActionProgressForPropCollisionSwingRight;
extern float fMinActionProgressForPropCollisionSwingLeft;
extern float fMinActionProgressForPropCollisionOverswing;
extern float fMaxActionProgressForPropCollisionThrust;
extern float fMaxActionProgressForPropCollisionSwingRight;
extern float fMaxActionProgressForPropCollisionSwingLeft;
extern float fMaxActionProgressForPropCollisionOverswing;
extern float fRangedDamageToPropsFactor;
extern float fCouchedDamageToPropsFactor;
extern float fBonusDamageToPropsFactor;
extern float fFallDamageMultiplier;
extern float fHorseChargeDamageMultiplier;
extern float fCouchedLanceDamageMultiplier;
extern float fMissileDamageSpeedPower;
extern float fMeleeDamageSpeedPower;
extern float fShieldPenetrationOffset;
extern float fShieldPenetrationFactor;
extern float fAirFrictionArrow;
extern float fAirFrictionBullet;
// From here to fPierceReduceFactor the factors come in soak and reduce pairs: extra, cut, blunt
// and pierce.
extern float fExtraSoakFactor;
extern float fExtraReduceFactor;
extern float fCutSoakFactor;
extern float fCutReduceFactor;
extern float fBluntSoakFactor;
extern float fBluntReduceFactor;
extern float fPierceSoakFactor;
extern float fPierceReduceFactor;
extern float fCrushthroughThreshold;
extern float fInterruptThreshold;
// A separate variable, not a correction added to fInterruptThreshold: changing one has no effect
// on the other, so the reading code picks between them.
extern float fInterruptThresholdMultiplayer;
extern float fBrokenShieldPruneTime;
extern float fDroppedItemPruneTime;
extern float fMissileItemPruneTime;
extern int32_t iWeaponTrails;
extern bool bDismountHorseOnUse;
extern bool bShowMultiplayerGold;
extern bool bMultiplayerWalkEnabled;
extern bool bDropAllItemsOnDeath;
extern bool bDisableZoom;
extern bool bCanObjectsMakeSound;
extern bool bApplyAllAmmoDamageModifiers;
extern bool bUseMissileDamageType;
extern float fFarPlaneDistance;
extern bool bCanRunFasterWithSkills;
extern bool bHorsesTryRunningAway;
extern bool bHorsesRearWithAttack;
extern bool bSyncRagdollEffects;
extern bool bCanAdjustCameraDistance;
extern bool bRestrictAttacksMoreInMultiplayer;
extern bool bNoFriendlyFireForBots;
extern float fLancePikeEffectSpeed;
extern float fLancePikeEffectMinLength;
extern float fLancePikeEffectMinDamage;
extern bool bCanUseScenePropsInSinglePlayer;
extern int32_t iMeekModifierSpeedBonus;
extern int32_t iTimidModifierSpeedBonus;
extern bool bShorterPistolAiming;
// Also decides gNumReplicatedAgentFields, 29 with it and 28 without. That count is worked out when
// the configuration is read, so assigning this variable later on its own leaves the count at its
// earlier value.
extern bool bCanCrouch;
extern bool bUsePhasedReload;
extern bool bUseCrossbowAsFirearm;
extern bool bCanReloadWhileMoving;
extern float fBraceRotationLimit;
extern bool bUseHorseSlopeForRiderPosition;
extern bool bTurnAgentAsMultiplayer;
extern bool bApplySkillForCouchingDamage;
extern bool bAdvancedTurnRateFormulaForMelee;
extern bool bAdjustedSweetSpot;
extern bool bAdjustedAttackHoldFactor;
extern bool bAdjustedCrushthrough;
extern bool bAdjustedShieldSkillDamage;
extern bool bAdjustedStagger;
extern bool bAdjustedKnockdown;
extern bool bPolearmStagger;
extern bool bNerfHorseManeuver;
extern bool bItemSpeedAffectSpeedBonusForDamage;
extern bool bTakeAttackersSpeedForRangedSpeedBonus;
extern bool bTweakCrushthroughDamageReduction;
extern bool bRandomTroopEquipping;
extern bool bReduceDamageRandomness;
extern bool bParry;
extern bool bCouchedLanceChambered;
extern float fKickRange;
extern float fHorseBumpMinSpeed;
extern bool bAllowKickDuringMeleeAttacks;
extern bool bMoreProficiencyEffectForMovingSpeedWhileReloading;
extern bool bHorseFriendlyFire;
extern bool bShowCrosshair;
extern bool bSyncBlockDirections;
extern float fPowerDrawSkillDamageBonus;
extern float fPowerThrowSkillDamageBonus;
extern float fPowerStrikeSkillDamageBonus;
extern bool bShieldSkillAffectsProtectionArea;
extern float fSpeedPenaltyForTwoHandedAndPolearmWithShield;
extern float fAdditionalSpeedPenaltyForTwoHandedPropertyWithShield;
extern float fDamagePenaltyMultiplierForTwoHandedAndPolearmWithShield;
extern float fAdditionalDamagePenaltyMultiplierForPolearmWithShield;
extern float fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithShield;
// These three mirror the three shield damage penalties above, with a mount in place of the shield.
// The two speed penalties exist for the shield only.
extern float fDamagePenaltyMultiplierForTwoHandedAndPolearmWithMount;
extern float fAdditionalDamagePenaltyMultiplierForPolearmWithMount;
extern float fAdditionalDamagePenaltyMultiplierForTwoHandedPropertyWithMount;
extern bool bOverswingAndThrustMusketUsableOnHorseback;
extern bool bOverswingSpearUsableOnHorseback;
extern bool bHorsebackSlashPolearmUsableOnlyWithoutShield;
extern bool bThrustMusketUsableOnlyWithoutShield;

// [BattleAi]
extern int32_t iReduceBattleAi;
extern int32_t iMinNumAgentsForNavMeshReuse;
extern bool bUseAdvancedFormation;
extern bool bAiDecideDirectionAccordingToDamage;
extern bool bConsiderWeaponLengthForWeaponQuality;
extern bool bDisableDivisionReset;

// [Campaign]
extern bool bSkipTutorial;
extern float fPlayerHealingFactor;
extern float fMainPartyHeroHealingFactor;
extern float fMainPartyRegularHealingFactor;
extern float fHeroHealingFactor;
extern float fRegularHealingFactor;
extern float fPlayerExperienceMultiplier;
extern float fHeroExperienceMultiplier;
extern float fRegularExperienceMultiplier;
extern float fPlayerWoundedThreshold;
extern float fHeroWoundedThreshold;
extern float fDayStartHour;
extern float fDayEndHour;
// The two corners of one rectangle, kept as separate keys. Code that clamps a position to them
// needs each component of the minimum to be no greater than the same component of the maximum.
extern ConfigVec2 vMapCameraMinPosition;
extern ConfigVec2 vMapCameraMaxPosition;
extern float fMapCameraMinZoom;
extern float fMapCameraMaxZoom;
extern ConfigVec2 vMapSeaSpeed;
extern float fMapSeaDirection;
extern float fMapSeaWaveRotation;
extern ConfigVec2 vMapRiverSpeed;
extern float fMapRiverDirection;
extern float fSpottingMultiplier;
extern float fTrackSpottingMultiplier;
extern int32_t iLeadershipSkillBonus;
extern int32_t iPrisonerManagementSkillBonus;
extern int32_t iBaseCompanionLimit;
extern float fTimeMultiplier;
extern bool bShowPartyIdsInsteadOfNames;
extern bool bDontLoadRegularTroopInventories;
extern bool bShowFactionColor;
extern bool bAutoCreateNoteIndices;
extern bool bShowTroopUpgradesButton;
// The three point rates are floats, so a level may be worth a fraction of a point. Converting to
// int truncates: at 0.5 a level, three levels make 1.5 and give 1, so rounding the total and
// rounding at each level lead to different results.
extern float fSkillPointsPerLevel;
extern float fAttributePointsPerLevel;
extern float fWeaponPointsPerLevel;
extern float fLevelBoundaryMultiplier;
extern int32_t iAttributeRequiredPerSkillLevel;
extern int32_t iDisableDisbandOnTerrainType;
extern bool bDisableForceLeavingConversations;
extern float fMapCameraMinElevation;
extern float fMapCameraMaxElevation;
extern bool bAutoComputePartyRadius;
extern int32_t iMinBattleAdvantage;
extern int32_t iMaxBattleAdvantage;

// [CampaignAi]
extern int32_t iReduceCampaignAi;
extern bool bUseStrictPathfindingForShips;

// [DedicatedServer]
extern bool bLogConnects;
extern bool bLogDisconnects;
extern bool bLogKills;
extern bool bLogChat;
extern bool bLogTeamChat;
extern bool bLogBans;
extern bool bLogIPs;
// A single char, so the separator cannot be a longer string such as a comma followed by a space.
extern char cLogSeparatorChar;
extern bool bStoreConsolePlacement;
// Whole numbers, unlike the ConfigVec2 settings.
extern ConfigIntVec2 vConsoleWindowPosition;
extern ConfigIntVec2 vConsoleWindowSize;
extern bool bAutoSplitModuleConsoleCommands;

// [FaceGenerator]
extern bool bUseLowVariationCache;
extern bool bHasAccessoriesForFemale;
extern bool bMoreSkinsSupportForMultiplayerProfile;
extern int32_t iNumSkinsForMultiplayerProfile;
extern bool bLimitHairColors;

// [FakeCharacterShadows]
extern bool bFakeCharacterShadows;
extern bool bFakeCharacterShadowsHighQuality;
extern float fFakeCharacterShadowDetail;
// The fake shadows have their own texture size, shaders and depth biases. The similar names under
// [ShadowMap] are separate variables, so tuning one set does not touch the other.
extern int32_t iFakeCharacterShadowTextureSize;
extern EngineString sFakeCharacterShadowShader;
extern EngineString sFakeCharacterShadowShaderHighQuality;
extern uint32_t uFakeCharacterShadowColor;
extern float fFakeCharacterShadowDepthBias;
extern float fFakeCharacterShadowSlopeScaledDepthBias;

// [Flora]
extern int32_t iGrassMinFilter;
extern int32_t iGrassMagFilter;
extern int32_t iGrassMipFilter;
extern int32_t iGrassMaxAnisotropy;
extern float fGrassDensity;
extern float fFloraDegradeDistance;
extern int32_t iFloraShadows;
extern int32_t iFloraLod;

// [Font]
extern bool bFontAnisotropicFiltering;
// The section is not part of the variable's name, and all of these share the global namespace. A
// short key such as fScale or bEnabled can therefore be used by one section only; a second section
// with the same key would need a different variable name.
extern float fScale;
extern float fMessagesScale;

// [General]
extern bool bFirstRun;
// Static objects in other source files should not read string settings while they are being
// constructed: C++ sets no order between dynamic initialisers in different files. Numbers and
// switches with literal defaults are set before such initialisers run.
extern EngineString sCoreResources;
extern EngineString sIntroVideos;
extern int32_t iMaxFrameRate;
extern bool bShowFrameRate;
extern bool bPauseWhenMinimized;
extern bool bSuppressWarnings;
extern int32_t iScreenshotFormat;
extern bool bHasTutorial;
extern bool bHasSingleplayer;
extern bool bHasMultiplayer;
extern bool bHasCustomBattle;
extern bool bHasMultiplayerCampaign;
extern int32_t iNumHints;
extern bool bHasOneHanded;
extern bool bHasTwoHanded;
extern bool bHasPolearms;
extern bool bHasArchery;
extern bool bHasCrossbows;
extern bool bHasThrowing;
extern bool bHasFirearms;
extern bool bEnableAltF4;
extern bool bEnableLogWindowBackground;
extern EngineString sModuleDownloadUrl;
extern bool bUseCaseInsensitiveMeshSearches;
extern bool bLuaDisableGameConstWarnings;
extern bool bCheatMode;
extern bool bMainMenuScene;
extern int32_t iAttributeLimit;
extern bool bAllowDuplicateMeshes;
extern bool bLoadModuleIniOptions;
extern bool bLocalVariablesZeroInitialization;

// [Graphics]
extern bool bUseDirect3D9ExIfAvailable;
extern int32_t iMaximumFrameLatency;
extern int32_t iPreset;
// Signed, because on the Windows desktop a window on a monitor to the left of or above the primary
// one has negative coordinates.
extern int32_t iWindowedDisplayX;
extern int32_t iWindowedDisplayY;
extern int32_t iWindowedDisplayWidth;
extern int32_t iWindowedDisplayHeight;
// Kept apart from the windowed size, so each mode can hold its own dimensions.
extern int32_t iFullscreenDisplayWidth;
extern int32_t iFullscreenDisplayHeight;
extern int32_t iFullscreenDisplayDepth;
extern int32_t iFullscreenDisplayRefreshRate;
extern bool bWindowed;
extern bool bMaximized;
extern int32_t iGraphicsBufferLockFailThreshold;
extern bool bAutoAdjustAspectRatio;
extern bool bForceVSync;
extern int32_t iAnisotropicFiltering;
extern bool bInstancing;
extern int32_t iMultisampleType;
extern bool bAlphaToCoverage;
extern int32_t iShaderQuality;
extern bool bDynamicLighting;
extern bool bDynamicMeshBatching;
extern int32_t iMaxNumBatchedMeshVertices;
extern int32_t iMaxNumAutoBatchMeshVertices;
extern bool bOnDemandTextures;
extern int32_t iOnDemandTextureCheckThreshold;
extern float fOnDemandTextureCheckPeriod;
extern float fOnDemandTextureForceCheckPeriod;
extern int32_t iOnDemandTextureTimeout;
extern float fGamma;
extern int32_t iTextureQuality;
extern int32_t iInitialNumBufferedInstances;
extern int32_t iMaxNumBufferedInstances;
// The buffer sizes come in static and dynamic pairs: one pair for indices, then one for each of
// five kinds of vertices, namely regular, normal map, skinning, normal map with skinning, and
// special. Another kind of vertex would need both halves of a pair.
extern int32_t iIndexBufferSizeStatic;
extern int32_t iIndexBufferSizeDynamic;
extern int32_t iVertexBufferSizeRegularStatic;
extern int32_t iVertexBufferSizeRegularDynamic;
extern int32_t iVertexBufferSizeNormalMapStatic;
extern int32_t iVertexBufferSizeNormalMapDynamic;
extern int32_t iVertexBufferSizeSkinningStatic;
extern int32_t iVertexBufferSizeSkinningDynamic;
extern int32_t iVertexBufferSizeNormalMapSkinningStatic;
extern int32_t iVertexBufferSizeNormalMapSkinningDynamic;
extern int32_t iVertexBufferSizeSpecialStatic;
extern int32_t iVertexBufferSizeSpecialDynamic;
// Five groups follow for the diffuse, normal, specular, environment and cube maps. Each has the
// same four variables in the same order: minifying filter, magnifying filter, mip filter and
// maximum anisotropy. The grass and reflection settings repeat the pattern in their own sections.
extern int32_t iDiffuseMapMinFilter;
extern int32_t iDiffuseMapMagFilter;
extern int32_t iDiffuseMapMipFilter;
extern int32_t iDiffuseMapMaxAnisotropy;
extern int32_t iNormalMapMinFilter;
extern int32_t iNormalMapMagFilter;
extern int32_t iNormalMapMipFilter;
extern int32_t iNormalMapMaxAnisotropy;
extern int32_t iSpecularMapMinFilter;
extern int32_t iSpecularMapMagFilter;
extern int32_t iSpecularMapMipFilter;
extern int32_t iSpecularMapMaxAnisotropy;
extern int32_t iEnvironmentMapMinFilter;
extern int32_t iEnvironmentMapMagFilter;
extern int32_t iEnvironmentMapMipFilter;
extern int32_t iEnvironmentMapMaxAnisotropy;
extern int32_t iCubeMapMinFilter;
extern int32_t iCubeMapMagFilter;
extern int32_t iCubeMapMipFilter;
extern int32_t iCubeMapMaxAnisotropy;
extern bool bUseBorderedShadowSampler;

// [Http]
extern EngineString sUserAgent;
extern int32_t iMaxNumRetries;
// Four separate limits, one for each phase, so a request that uses up part of several of them can
// take longer than the largest one alone.
extern int32_t iResolveTimeout;
extern int32_t iConnectTimeout;
extern int32_t iSendTimeout;
extern int32_t iReceiveTimeout;

// [Input]
extern float fMouseSensitivity;
extern float fMouseXScale;
extern float fMouseYScale;
extern bool bInvertMouseX;
extern bool bInvertMouseY;
extern float fMouseScrollTime;
extern int32_t iGamepadLeftThumbDeadzone;
extern int32_t iGamepadRightThumbDeadzone;
extern int32_t iGamepadTriggerThreshold;
extern bool bEnableGamepadVibration;

// [ItemRequirement]
extern int32_t iAttributeHorse;
// The section holds fourteen attribute and skill pairs, one for each kind of item, with the
// attribute first. A new kind needs both variables here and both entries in the table of the
// section.
extern int32_t iSkillHorse;
extern int32_t iAttributeOneHanded;
extern int32_t iSkillOneHanded;
extern int32_t iAttributeTwoHanded;
extern int32_t iSkillTwoHanded;
extern int32_t iAttributePolearm;
extern int32_t iSkillPolearm;
extern int32_t iAttributeShield;
extern int32_t iSkillShield;
extern int32_t iAttributeBow;
extern int32_t iSkillBow;
extern int32_t iAttributeCrossbow;
extern int32_t iSkillCrossbow;
extern int32_t iAttributeThrown;
extern int32_t iSkillThrown;
extern int32_t iAttributeHeadArmor;
extern int32_t iSkillHeadArmor;
extern int32_t iAttributeBodyArmor;
extern int32_t iSkillBodyArmor;
extern int32_t iAttributeFootArmor;
extern int32_t iSkillFootArmor;
extern int32_t iAttributeHandArmor;
extern int32_t iSkillHandArmor;
extern int32_t iAttributePistol;
extern int32_t iSkillPistol;
extern int32_t iAttributeMusket;
extern int32_t iSkillMusket;

// [Log]
extern EngineString sLogPath;
extern bool bAutoFlushLog;

// [Messages]
extern bool bShowDamage;
extern bool bShowCasualties;
extern bool bShowShotDifficulty;
extern bool bShowExperienceGain;
extern bool bShowProficiencyGain;
extern bool bShowScreenshotPath;
extern bool bShowMultiplayerChat;
extern bool bShowMultiplayerTeamChat;
extern int32_t iMultiplayerKills;
extern uint32_t uMultiplayerChatColor;
extern uint32_t uMultiplayerTeamChatColor;
extern int32_t iMaxNumNotificationMessages;
extern bool bFixNotificationMessages;
extern ConfigVec2 vNotificationMessagesPosition;

// [Network]
extern int32_t iUdpReceiveBufferSize;
// Has the same default as the receive size, 262144, but is a key of its own, so the two directions
// can be tuned separately.
extern int32_t iUdpSendBufferSize;
extern int32_t iMaxNumServerSearchConnections;
extern bool bSecureMasterServerConnection;
extern bool bLoopbackServer;
extern EngineString sServerAddress;
// An int32_t holds more than a 16-bit port can: 65536 cast to uint16_t becomes 0. The default is
// 7240.
extern int32_t iServerPort;
extern EngineString sClientAddress;
extern int32_t iClientPort;
extern bool bAutoSelectClientPort;
// The two activity timeouts default to 20.0, the two for information requests below to 3.0.
extern float fServerActivityTimeout;
extern float fClientActivityTimeout;
extern float fServerInfoRequestActivityTimeout;
extern float fPlayerInfoRequestActivityTimeout;
extern bool bHttpServerQueries;
extern bool bBreakTolvarkCompatibility;
extern bool bOGPServer;
extern int32_t iOGPServerPort;
extern bool bRCONServer;
extern int32_t iRCONServerPort;
// The RCON password's built-in default; the server warns when RCON runs
// with it.
inline constexpr char kDefaultRconPassword[] = "plinzo";
extern EngineString sRCONServerPassword;
// Limited to 2 to 1000 in the catalogue, with a default of 250. gNumGroups is one more, so it is
// 251 by default and runs from 3 to 1001; anything sized by groups has to use that figure and not
// this one.
extern int32_t iNumPlayersLimit;
extern int32_t iMultiplayerEventForAnnounce;
extern bool bServerLockFov;
extern bool bFastDL;
extern EngineString sFastDLUrl;
extern EngineString sMasterServerUrl;

// [ParticleSystems]
extern bool bParticleSystems;
// Bounded to 0 to 65536 in the catalogue, while the limit on rendered particles below it has no
// bounds there.
extern int32_t iParticleSystemMaxNumMeshVertices;
extern int32_t iParticleSystemMaxNumRenderedParticles;
// Bounded to 10.0 to 60.0, so the default of 50.0 is nearer the upper end.
extern float fParticleSystemDegradeDistance;
// The default of 0.02 gives 1 / 0.02 = 50 updates in one unit of time; halving the interval
// doubles that work.
extern float fParticleSystemUpdateInterval;
extern bool bHasForcedParticles;

// [Physics]
extern bool bAllBodiesAreMoveable;
extern bool bRagdollHeadshots;
extern float fRagdollPurgeTime;
extern float fRagdollOnGroundPurgeTime;
extern float fRagdollInactivePurgeTime;
extern float fMaxDeltaTimeStep;
// Has a smaller default than fMaxDeltaTimeStep, 0.005 against 0.025, so slow motion is advanced in
// finer steps.
extern float fMaxSlowMotionDeltaTimeStep;
extern bool bRagdollSoak;
extern bool bRagdollSoakApplyForce;

// [PostFx]
extern int32_t iFxaa;
extern int32_t iPostProcess;
// Takes 0 to 2, so it is a level and not a switch; code that tests it as a bool treats 1 and 2
// alike.
extern int32_t iHighDynamicRange;
extern bool bDepthEffects;
extern bool bAutoExposure;
extern bool bDisableHighHDR;

// [Profiling]
extern bool bEnabled;
extern int32_t iFlushInterval;

// [Reflections]
extern int32_t iReflectionsMode;
// Chosen from a fixed list in the catalogue: 128, 256, 512, 1024, 2048 and 4096. The default of
// 256 has to remain one of them.
extern int32_t iReflectionsTextureSize;
extern int32_t iReflectionsMinFilter;
extern int32_t iReflectionsMagFilter;
// Its range ends at 2, whereas the minifying and magnifying filters go up to 3, so the three
// ranges cannot be merged into one.
extern int32_t iReflectionsMipFilter;
extern int32_t iReflectionsMaxAnisotropy;

// [Scene]
extern bool bSunFlare;
extern EngineString sSunFlareMesh;
extern EngineString sSunFlareMaterial;
// A fraction from 0.0 to 1.0, with the default in the middle.
extern float fCharacterDetail;
extern bool bUseSceneUnloading;

// [ServerList]
extern int32_t iDeadFavoritesPurgeTime;
// The default purge time above, 604800, equals 7 * 24 * 60 * 60, a week when read as seconds. This
// one is a number of tries and shares only the figure 7 with it.
extern int32_t iDeadFavoritesPurgeTries;
// The only setting of its section that goes through moduleSets; the two purge limits do not.
extern bool bHideOtherModServers;

// [ShadowMap]
extern bool bShadowMap;
// The list of choices runs from 256 to 8192 in powers of two, one step higher at both ends than
// the list for reflections. The default is 1024.
extern int32_t iShadowMapTextureSize;
extern float fShadowMapDepthBias;
// Direct3D multiplies this part of the bias by the depth slope of the triangle and adds the
// constant part. With the defaults, a slope of 0.001 gives 2.0 * 0.001 + 0.0002 = 0.0022, so steep
// surfaces are shifted further than those facing the light.
extern float fShadowMapSlopeScaledDepthBias;
extern EngineString sShadowMapShader;
extern int32_t iShadowMapNumPasses;

// [Sound]
extern float fSoundVolume;
extern float fMusicVolume;
extern bool bSound;
extern bool bMusic;
// WinMM is the older Windows sound interface. bWasapiExclusive below concerns WASAPI, whose
// exclusive mode keeps other programs from playing through the same device.
extern bool bUseWinmm;
extern bool bDisableFrequencyVariation;
extern int32_t iMaxNumChannels;
// Defaults to 100, above the 64 of iMaxNumChannels; the two are separate counts, so raising one
// does not raise the other.
extern int32_t iMaxNumVirtualChannels;
extern bool bOcclusion;
extern bool bOcclusionFilter;
extern bool bHrtfFilter;
extern bool bDistanceFilter;
extern bool bWasapiExclusive;
extern float fDistancePriorityFactor;

// [TerrainGenerator]
extern float fOuterTerrainMaxBlendDistance;
extern float fOuterTerrainHeightOffset;
// Three pairs follow, each a limit on instances and a limit on types. The type limits all default
// to 32, while the instance limits differ widely: 262144 for grass, 2048 for trees and 4096 for
// flora.
extern int32_t iMaxNumGrassInstances;
extern int32_t iMaxNumGrassTypes;
extern int32_t iMaxNumTreeInstances;
extern int32_t iMaxNumTreeTypes;
extern int32_t iMaxNumFloraInstances;
extern int32_t iMaxNumFloraTypes;

// [Threads]
extern bool bThreadedRenderer;
// The settings are plain variables and not atomics. Writing one while another thread reads it is a
// data race in C++, so a change has to happen while no other thread can be reading it.
extern bool bThreadedNetwork;
extern bool bThreadedLogger;
extern bool bThreadedSkeletalAnimation;
extern bool bThreadedVertexBufferWrites;
extern bool bThreadedIndexBufferWrites;
extern bool bThreadedPhysics;
// Seven spin counts, one for each lock, so a busy lock can be tuned without affecting the rest.
// The count for the task lock is not among them: it is declared in base/base_settings.h.
extern int32_t iRenderBufferCriticalSectionSpinCount;
extern int32_t iRenderThreadCriticalSectionSpinCount;
extern int32_t iAsyncRenderCallsCriticalSectionSpinCount;
extern int32_t iNetworkCriticalSectionSpinCount;
extern int32_t iTextureLoadCriticalSectionSpinCount;
extern int32_t iTextureCreateCriticalSectionSpinCount;
extern int32_t iTextureUseCriticalSectionSpinCount;
