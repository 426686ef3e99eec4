# Read by CTest after the test programs' lists (tests/CMakeLists.txt adds it
# to the folder's test include files), and by cmake/SuiteEntries.cmake for
# the names alone (TOLVARK_SLOW_TESTS_LIST_ONLY): the tests that take
# longest, each with about its seconds in the Sanitize build. A name
# <suite>.<test> runs as a CTest entry of its own, out of its suite's entry,
# so that no suite's entry grows long; a name <suite> alone is the entry of
# the rest of that suite, listed here for its seconds only. CTest starts the
# costliest entries first when it has no timings of its own yet, as in a
# fresh clone's first run (CI): then none of these starts last and holds the
# run up on two cores. Once CTest has timed a run it orders by its own
# timings. A name that is no longer a test or suite is passed over (CTest
# sets nothing for it).
set(tolvark_slow_tests
  BoundedReadsServer.AStorageLoadNearTheScriptBudgetHoldsTheFileOnce 54
  HeartlandLuaBudget.ScriptsHoldingTheWholeBudgetLeaveTheServerServing 36
  HeartlandLua.GrowableHostStructuresStopAtTheirBoundOrTheBudget 41
  ScriptMemoryTest.LanesThatFreeWhatTheMainStateChargedLeaveNothingCounted 24
  PartyOpsTest.FamiliesSurviveHostileOperands 26
  PartyOpsWithoutGame.StateRowsChangeNothing 4
  HostEntryAtTheLastByteTest.StartUpAndMainScript 34
  AgentStateOps.SweepsWithoutAndWithAgents 10
  PropInstanceOps.SweepsLeaveOnlyScriptErrors 5
  ExtensionAgentOps.SweepEmptyAndWithThreeAgents 6
  CampaignQueryOps.SweepQueryAndCalendarFamilies 5
  PartyStackOpsWithoutGame.RowsChangeNothing 3
  RunStops.AStartOpensTheNetworkWhileAScheduledStopCountsDown 15
  CrashDuringStartup.ASigsegvAtAnyMomentEndsWithADumpAndTheRelaunchNeverAHang 33
  PropInstanceOpsWithoutMission.EverythingIsRefusedOrEmpty 15
  PartyStackOpsTest.HostileOperandsLeaveOnlyScriptErrors 15
  ItemKindOps.SweepsOfTheFamilies 14
  DataReloadSweep.SweepOfTheFamily 13
  ArrayOps.SweepOfTheFamily 13
  GroupOrderOps.SweepEmptyAndWithTheSeamAndThreeAgents 13
  HeartlandLua.StopSignalEndsAServerStuckInAScript 11
  HeartlandLua.ACrowdSpawnedOnOneSpotLeavesTheConsoleServed 15
  PartyMovementTest.CrowdedLooksDecideAsLooksThatGatherEveryEntry 14
  PartyMovementTest.TheTracksOfManyFramesOfMovingPartiesStayBounded 7
  TeamsOptionsOps.SweepWithPlayersInEveryState 12
  DictionaryOps.SweepOfTheFamily 12
  FloatMathOps.Sweep 11
  TextOps.SweepOfTheFamily 10
  AgentEquipmentOps.SweepEmptyAndWithThreeAgents 9
  RecordSlotOps.SweepOfTheFamily 9
  PlayersAdminOps.SweepWithPlayersInEveryState 9
  ExtensionCoreOps.Sweep 9
  HeartlandLua.RunawayTableMainScriptIsOneReportAndTheServerGoesOn 9
  HeartlandLua.HostileReproducersAreStoppedAndTheServerServes 8
  BattleSettingOps.SweepEmptyAndWithTheSeamAndThreeAgents 8
  MissionCameraOps.SweepLeavesOnlyScriptErrors 8
  AgentPositionOps.SweepOnTheEmptyMissionLeavesOnlyScriptErrors 8
  SavegameTest.EveryCutFileIsDamaged 8
  FactionNoteOps.SweepFactionAndNoteFamilies 8
  SettingsWebLogOps.SweepOfTheFamily 8
  StringRegisterOps.SweepOfTheFamily 8
  TroopInventoryOps.SweepOfTheFamily 8
  StopAndRelaunch.TheRelaunchedProcessRunsTheProgramFileAtItsPathAndKeepsItsName 12
  LanguageStrings.FilesAndStringsAreBounded 9
  SavegameTest.EachBoundLoadsAtItAndStopsOnePast 7
  ServerQueries.AScriptsBanListFileThroughALinkOutIsRefused 5
  RecordBoundsServer.FactionsWhoseRanksTogetherPassTheBoundStopTheStartOnce 15
  LogMemoryServer.ALogCallbacksErrorReportsAreCutBeforeTheyAreKeptOrPrinted 12
  LogMemoryServer.LinesAScriptLogsWithoutACallbackAreNotHeld 10
  LogMemoryServer.ACallbackIsHandedABoundedQueueAndToldWhatWasDropped 10
  HeartlandLua.StringRegisterWritesAreOnTheScriptMemoryAccount 100
  OptestTool.SetAndEraseLoopsStayWithinTheScriptMemoryBudget 34
  OptestTool.ARefusedAllocationAnywhereInAnOperationLeavesItsStructuresWhole 33
  HeartlandLua.RepeatedLoadsCreatesAndReloadsStopAtTheScriptMemoryBudget 28
  HeartlandLua.RecordTextsAreOnTheScriptMemoryAccount 22
  NetloadTool.ThreeClientsChatAndTheReportGivesEveryResidentSize 45
  # Suites whose entry (the rest of the suite in one process) takes longest.
  OptestTool 65
  ModuleRecordFiles/DamagedRecordFile 39
  ModuleLinksServer 27
  HeartlandServer 21
  ServerFolder 19
  HeartlandLua 16
  StopAndRelaunch 15
  ServerQueries 14
  RecordFiles 11
  NetloadCounts 11
  RunStops 10
)
if(TOLVARK_SLOW_TESTS_LIST_ONLY)
  return()
endif()
list(LENGTH tolvark_slow_tests count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET tolvark_slow_tests ${i} name)
  math(EXPR next "${i} + 1")
  list(GET tolvark_slow_tests ${next} cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endforeach()
