// The game object: the one object that holds a campaign. It owns the
// module's campaign records (troops, factions, scenes, quests, info pages),
// the party pool and the map-event pool, the campaign's trigger lists on the
// campaign clock, the calendar counters, the weather values, the party-group
// names and the per-campaign values that operations read and write.
//
// Party loops visit parties in slot order:
//   for (int32_t id = g.parties.firstUsedId(); id < g.parties.nextNewId(); g.parties.nextUsedId(id))
// and a party id stored anywhere is used only when partyExists(id) holds
// (0 <= id < nextNewId, the id has a slot, the slot is in use).
//
// Clocks: clock 1 is campaign time, 100000 units to the game hour. Elapsed
// times are signed (GameTimer), so a stamp in the future reads negative.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "base/game_timer.h"
#include "base/pool_id.h"
#include "base/pool_slot.h"
#include "base/position.h"
#include "campaign/map_event.h"
#include "campaign/map_track.h"
#include "campaign/party.h"
#include "campaign/party_faces.h"
#include "module/info_page.h"
#include "module/quest.h"
#include "module/records.h"
#include "script/trigger.h"

class BinaryReader;
class TextReader;

// What setSceneFrame stores: a scale, an offset and the frame itself.
struct SceneFrame {
  std::array<float, 4> scale{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, 4> offset{};
  Position frame = gIdentityFrame;
};

// One entry of the Game's note list: a script's text and value.
struct ScriptNote {
  EngineString text;
  int32_t value = 0;
};

class Game {
 public:
  static constexpr int32_t kPartyGroups = 9;
  static constexpr int32_t kStringSlots = 100;
  static constexpr int32_t kSmallStrings = 5;

  // Every member empty, both trigger lists and both clock-1 timers on the
  // campaign clock, then reset().
  Game();
  // Frees the module records when recordsLoaded is set.
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // The defaults: saveSlot -1, no main party, no encounter, weather 0.5,
  // play time base = clock 0 now, the state entries emptied.
  void reset();
  // Copies gModuleName and gModulePath, keeps the save slot, player troop
  // and main party 0, counters cleared.
  void setModuleInfo(int32_t slot);
  // Loads the module's campaign records (factions, skills, troops, scenes,
  // quests, info pages, triggers) into the game's tables.
  void loadModuleRecords();
  // Empties the record tables and clears recordsLoaded.
  void destroyModuleRecords();
  // A new game's parties: the party pool of the file gPartiesFileName
  // names. Damage is a fatal error naming the file.
  void loadParties();
  // Reads the parties file gPartiesFileName names into an empty pool; fatal
  // on damage as loadParties.
  static void readPartiesFile(IdPool<Party>& pool);
  // The same from an opened parties file (a script's reload opens it
  // through a checked walk).
  static void readPartyList(TextReader& reader, IdPool<Party>& pool);

  int32_t numTroops() const { return static_cast<int32_t>(troops.size()); }
  // The scenes of scenes.txt; the table holds one default record more.
  int32_t numScenes() const { return sceneCount; }
  int32_t numFactions() const { return static_cast<int32_t>(factions.size()); }

  // ---- records by index (game_parties.cpp); nullptr outside the tables
  Troop* troop(int32_t i);
  Troop* playerTroopRecord() { return troop(playerTroop); }
  Scene* scene(int32_t i);
  Faction* faction(int32_t i);
  Quest* quest(int32_t i);
  InfoPage* infoPage(int32_t i);

  // ---- parties (game_parties.cpp)
  bool partyExists(int32_t id) const;
  // The party of the id, or nullptr when partyExists(id) is false.
  Party* party(int32_t id);
  const Party* party(int32_t id) const;
  Party* mainParty() { return party(mainPartyId); }
  // 1.0 for the same party; else the relation of a's faction toward b's; 0
  // when either party or faction is missing.
  float partyRelation(int32_t a, int32_t b) const;
  // The same for the parties' records pa and pb (nullptr: not in use),
  // found already.
  float partyRelation(int32_t a, const Party* pa, int32_t b, const Party* pb) const;

  // ---- creation (party_spawning.cpp)
  // A party of the template at the point: name and fields from the
  // template, default behaviour 2 at the point, the template's troops, its
  // map object; the template counts it. -1 for a template outside the table.
  int32_t createParty(Vector2 point, int32_t templateId);
  // A party of template 3 led by the troop, named and sided after it.
  int32_t spawnHeroParty(Vector2 point, int32_t troop);

  // ---- attachment (party_attachment.cpp)
  // Attaches the party below the host. Refused (nothing changes) when either
  // party is missing or the host is the party itself or attached below it.
  void attachParty(int32_t partyId, int32_t hostId);
  // Whether `other` is the party itself or attached below it, however large
  // the group: the walk goes up from `other` through its hosts.
  bool carriesParty(int32_t id, int32_t other) const;
  // While an encounter is open: side 0 the main party, 1 and 2 the
  // encounter parties; never the encounter parties or the main party.
  void attachPartyToEncounterSide(int32_t partyId, int32_t side);
  // The topmost host above the party (the party itself without one); the
  // walk stops after as many steps as the pool has ids.
  int32_t rootParty(int32_t id) const;

  // ---- troops of parties (party_troops.cpp)
  bool partyFitsInto(int32_t a, int32_t b, bool swap) const;
  // Adds the source's stacks to the target (healthy) and removes the
  // source; nothing when they are the same party.
  void mergePartyInto(int32_t source, int32_t target, bool flipPrisoner);
  void addTemplateTroops(int32_t partyId, int32_t templateId, bool asPrisoners);
  // The target's stacks become those of the source's group, heroes first.
  void copyGroupTroopsInto(int32_t source, int32_t target);
  // Returns how many of the troop the party gained. The Party& forms serve
  // callers that hold the party already (the operation rows).
  int32_t addTroopsToParty(int32_t partyId, int32_t troop, int32_t count, bool asPrisoner);
  int32_t addTroopsToParty(Party& p, int32_t troop, int32_t count, bool asPrisoner);
  int32_t countTroopInParty(int32_t partyId, int32_t troop, bool prisoners) const;
  int32_t individualTroopSeed(int32_t partyId, int32_t stack, int32_t soldier) const;

  // ---- experience (troop_experience.cpp)
  void sharePartyXp(int32_t partyId, float xp);
  // path 1 or 2: the first or second upgrade; 0: one of them at random.
  void upgradePartyTroops(int32_t partyId, int32_t path, int32_t xp);
  void addTroopXp(int32_t troop, int32_t xp);

  // ---- battles (battle_rolls.cpp)
  void inflictGroupCasualties(int32_t partyId, int32_t rolls, int32_t casualtyParty);
  void distributeTroopsToGroup(int32_t source, int32_t groupRoot);
  // -20..20: how much stronger side a (with c) is than side b.
  int32_t battleAdvantage(int32_t a, int32_t b, int32_t c) const;
  void startEncounter(int32_t a, int32_t b);

  // ---- items (troop_inventories.cpp)
  // Puts the kind into the player troop's first empty slot, else over the
  // first item that is not unique. With only unique items it is a script
  // error and nothing changes (a fatal error during the start-up).
  void addItemToPlayer(int32_t kind, int32_t modifier);

  // ---- bookkeeping (campaign_books.cpp, quests.cpp, difficulty.cpp)
  void setStringSlot(int32_t i, const EngineString& text);
  void startQuest(int32_t q, int32_t giver);
  void completeQuest(int32_t q);
  void succeedQuest(int32_t q);
  void failQuest(int32_t q);
  void cancelQuest(int32_t q);
  void concludeQuest(int32_t q);
  // Every party of the faction gets its changed flag.
  void markFactionPartiesChanged(int32_t faction);
  int32_t randomFreeQuest(int32_t lo, int32_t hi) const;
  int32_t randomPartyInRange(int32_t lo, int32_t hi) const;
  // The same, each try taken from drawsLeft; -1 once it is spent.
  int32_t randomPartyInRange(int32_t lo, int32_t hi, int32_t& drawsLeft) const;
  int32_t difficultyRating() const;
  int32_t updateAverageDifficulty();
  // Health below fPlayerWoundedThreshold (the player troop) or
  // fHeroWoundedThreshold (others); false for a troop outside the table.
  bool isTroopWounded(int32_t troop) const;
  // Removes up to count of the troop from the last stack of it whose
  // prisoner bit equals asPrisoner; returns how many were removed.
  int32_t removeTroopsFromParty(int32_t partyId, int32_t troop, int32_t count, bool asPrisoner, bool woundedFirst);
  int32_t removeTroopsFromParty(Party& p, int32_t troop, int32_t count, bool asPrisoner, bool woundedFirst);
  // The maintenance passes of a party's stacks.
  void tidyPartyStacks(int32_t partyId);
  // Detaches the party, frees its attached parties, counts it on its
  // template, takes its map object off the map, marks its pool slot for
  // removal (purged by purgeRemovedParties) and clears references to it.
  void removeParty(int32_t id);
  // The parties whose removal is pending leave the pool; their ids are
  // never reused. Run where no party loop is under way.
  void purgeRemovedParties();
  // The party and, depth first, every party attached to it (at most 128).
  int32_t collectPartyGroup(int32_t id, int32_t* out, int32_t capacity) const;
  // Adds the group's member troops, wounded, prisoners and heroes.
  void groupTroopTotals(int32_t id, int32_t& members, int32_t& wounded, int32_t& prisoners, int32_t& heroes) const;
  void detachParty(int32_t id);
  // Refills the troops' inventories and reloads their ranged weapons.
  void refreshTroopInventories();

  // ---- movement (party_decision.cpp, map_points.cpp, party_orders.cpp)
  // 0 for a missing party; else its healthy member troops weighted by level,
  // with the parties attached to it.
  float partyStrength(int32_t id) const;
  // The same for the party's record p (nullptr: no party in use has the id),
  // found already: a party with nothing attached is its whole group, and
  // its strength is read without looking its id up again.
  float partyStrength(int32_t id, const Party* p) const;
  // Puts an existing party at a random point near the centre, on the map.
  void movePartyNear(Vector2 centre, int32_t id, float radius);
  // A client's orders for its campaign party. Each is dropped, with nothing
  // changed, unless the party exists, is not disabled and not in a map
  // event, and the values are sound: finite coordinates within the map,
  // a behaviour 0-11, an object that exists (a ship landing in use for
  // behaviour 9). Return whether the order was applied.
  bool applyPartyMoveOrder(int32_t partyId, Vector2 point);
  bool applyPartyBehaviourOrder(int32_t partyId, int32_t behaviour, int32_t object, Vector2 point);

  // ---- map events (game_map_events.cpp)
  // A battle of attacker against defender at the point; returns its slot.
  int32_t createMapEvent(Vector2 position, int32_t attacker, int32_t defender);
  void clearPartyMapEvent(int32_t partyId);
  // After the party pool was replaced (a savegame's parties read, the
  // parties file reloaded): a battle whose attacker or defender is gone
  // ends at once; any other event forgets the gone side, and every event's
  // joined parties lose the gone ones. No event names a gone party then.
  void settleMapEventsOfGoneParties();

  // ---- the campaign map (map_setup.cpp)
  void placePartyEntity(int32_t partyId);
  void placeMapEventEntity(int32_t slot);

  // ---- the calendar (campaign_tick.cpp)
  void hourlyPass();
  void dailyPass();

  // Hour of day = fmod(clock 1 in hours, 24); day in [fDayStartHour,
  // fDayEndHour).
  bool isDay() const;
  bool isNight() const { return !isDay(); }
  void setSceneFrame(const Position& frame);

  // 1
  int32_t saveSlot = -1;
  // 2
  int32_t campaignSeed = 0;
  // 3: when empty the player's name goes into the savegame header.
  EngineString savegameName;
  // 4: cleared by reset and setModuleInfo.
  int32_t moduleInfoValue = 0;
  // 5: the module's name and its folder "Modules\\<name>\\".
  EngineString moduleName;
  EngineString moduleFolder;
  // 6: per-campaign factors for operations.
  std::array<float, 6> operationFactors{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  // 7: the names of the player's party groups 1..9.
  std::array<EngineString, kPartyGroups> partyGroupNames;
  // 8
  int32_t mainPartyId = 0;
  // 9: four values for operations (1, 2, 0, 1 after setModuleInfo).
  std::array<int32_t, 4> campaignOptions{1, 1, 0, 1};
  // 10
  int32_t playerTroop = 0;
  // 11: set to 1 by setModuleInfo.
  int32_t moduleInfoFlag = 1;
  // 12: while set the campaign tick does not advance.
  uint8_t paused = 0;
  // 13: agents killed by the player's agent, of them allies, agents knocked
  // unconscious by it, of them allies.
  std::array<int32_t, 4> playerBattleCounters{};
  // 14: values for operations; propUseValue is the server player's
  // use-pending flag, which the prop-use code clears (Agent::beginPropUse);
  // of the group of four the third goes into savegames. nextEntry: the entry
  // of the next mission (operation 1912), cleared by every campaign frame.
  int32_t nextEntry = 0;
  int32_t propUseValue = 0;
  std::array<int32_t, 4> operationGroup{0, -1, 1, 1};
  // 15: a text and the state entries whose last one the simple-trigger
  // tick inspects.
  EngineString stateText;
  std::vector<int32_t> stateEntries;
  // 16, 17
  SlotPool<MapEvent> mapEvents;
  IdPool<Party> parties;
  // By the parties' slots: the records of the faces they stand on, as their
  // frames read them (not saved; rebuilt as the parties are ticked).
  PartyFaceTable partyFaces;
  // 18
  int32_t poolValue = 0;
  // 19: the campaign's triggers (triggers.txt) and simple triggers
  // (simple_triggers.txt), on the campaign clock.
  TriggerList triggers;
  SimpleTriggerList simpleTriggers;
  // 20: the module's campaign records, and the encounter.
  std::vector<Troop> troops;
  std::array<int32_t, 2> encounterPartyIds{-100000, -100000};
  int32_t encounterFlag = 0;
  std::array<uint8_t, 5> recordFlags{};
  // 1 normally; 0 during a new game's set-up (gates the "you got" notices).
  int32_t showNotifications = 1;
  std::vector<Faction> factions;
  std::vector<Scene> scenes;
  int32_t sceneCount = 0;
  std::vector<Quest> quests;
  std::vector<InfoPage> infoPages;
  // Random share of template troops, in percent.
  int32_t templateShareMin = 0;
  int32_t templateShareMax = 100;
  float modifierQuality = 1.0f;
  uint8_t encounterOpen = 0;
  // 21: a clock-1 timer restamped by reset, and two texts.
  std::vector<int32_t> timedEntries;
  GameTimer campaignTimer{kCampaignClock};
  EngineString campaignText1;
  EngineString campaignText2;
  // 22: values for operations that savegames store. The wait: while
  // waitHours > 0 and waitHeld is set, the main party is held (hidden, no
  // ticks, no meetings, healing twice as fast); nothing counts the hours
  // down. scriptFactor, scriptFlags: set by operations, read by nothing else.
  float scriptFactor = 1.0f;
  float waitHours = -10.0f;
  int32_t waitTimeFactor = 0;
  int32_t waitInteractive = 0;
  int32_t waitHeld = 0;
  uint32_t scriptFlags = 0;
  // The bit of scriptFlags that operation 1301 sets.
  static constexpr uint32_t kScriptFlagRaised = 1;
  // The scene of the next mission (operation 1910), saved with the game.
  int32_t nextScene = -1;
  // 23, 24: the calendar.
  GameTimer calendarTimer{kCampaignClock};
  int32_t hoursPassed = 0;
  int32_t daysPassed = 0;
  int32_t weeksPassed = 0;
  int32_t monthsPassed = 0;
  int32_t yearsPassed = 0;
  // 25, 26: the weather.
  float cloudAmount = 0.5f;
  float hazeAmount = 0.5f;
  float weatherScale = 100.0f;
  float weatherOffset = 0.0f;
  // 27: clock 0 in seconds at the last reset.
  float playTimeBase = 0.0f;
  // 28
  EngineString menuText;
  // 29
  std::array<std::array<float, 4>, 4> colourValues{{{0.0f, 0.5f, 0.0f, 0.0f},
                                                    {0.0f, 0.5f, 0.0f, 0.0f},
                                                    {0.0f, 0.5f, 0.0f, 0.0f},
                                                    {0.0f, 0.5f, 0.0f, 0.0f}}};
  // 30
  std::array<EngineString, kStringSlots> stringSlots;
  // 31: the frame the mission's scene set-up stores for the spawn
  // operations (identity until a scene sets it), and a scale of 1.0.
  SceneFrame sceneFrame;
  float sceneScale = 1.0f;
  // 32: game hours the current campaign frame adds (0 while paused).
  float frameGameHours = 0.0f;
  // 33: the main party's individual soldier seeds, row i for stack i.
  Party::SeedTable mainPartySeeds{};
  // 34: set by the start-up once the module records are loaded.
  uint8_t recordsLoaded = 0;
  // 35
  std::array<uint8_t, 5> lateFlags{};
  // The mission object whose frame setSceneFrame stored, -1 none.
  int32_t sceneFrameObject = -1;
  std::array<EngineString, kSmallStrings> smallStrings;
  // The tracks of moving parties and ended battles on the map.
  MapTrackList mapTracks;
  // Set when a party was marked for removal since the last purge.
  bool partyRemovalPending = false;
  // The notes scripts append (at most kScriptNoteLimit; nothing reads them).
  // Empty when the Game is created and never emptied while it exists.
  static constexpr int32_t kScriptNoteLimit = 100;
  std::vector<ScriptNote> scriptNoteLog;
  // The running difficulty rating: its average over difficultyTime real
  // seconds, last updated at difficultyStamp (clock 0 in seconds).
  float averageDifficulty = 100.0f;
  float difficultyTime = 0.0f;
  float difficultyStamp = 0.0f;
  // Scales the rating by 0.75 while set (1 after reset).
  int32_t difficultySwitch = 1;
  // The main party waits held (see waitHours).
  bool restsHidden() const { return waitHours > 0.0f && waitHeld != 0; }
  // Values that operations set and nothing else reads: the focus party, a
  // request for the client's interface (two values, a kind, two bytes) and
  // a party id (0, 0, {0, -1, -1, 0, 0} and 0 after reset).
  int32_t focusParty = 0;
  uint8_t focusPartyFlag = 0;
  struct PendingRequest {
    int32_t first = 0;
    int32_t second = -1;
    int32_t kind = -1;
    uint8_t firstByte = 0;
    uint8_t secondByte = 0;
  };
  PendingRequest pendingRequest;
  int32_t scriptPartyId = 0;
  // A value that operation 50 reads and nothing writes: 0 from construction.
  int32_t unsetValue = 0;
  // The log entries of display_log_message, separated by '|'; kept within
  // kMaxScriptTextBytes (the oldest bytes go first).
  EngineString logText;
  // Limits the disembark hook to one call per 0.05 game hours.
  GameTimer landingTimer{kCampaignClock};
  // The server player's own prop use: the progress shown while it lasts
  // and the time it ends (Agent::beginPropUse; nothing else reads them).
  float propUseProgress = 0.0f;
  GameTimer propUseTimer{kMissionClock};
  // Values that scripts store and nothing else reads: the change flag of
  // the small string slots, a flag, an int (the three 0 after reset), a
  // mark that nothing clears, a pair of ints and three float triples.
  uint8_t stringSlotsChanged = 0;
  uint8_t scriptFlagA = 0;
  int32_t scriptInt = 0;
  uint8_t scriptMark = 0;
  int32_t scriptPairA = 0;
  int32_t scriptPairB = 0;
  std::array<float, 3> scriptVectorA{};
  std::array<float, 3> scriptVectorB{};
  std::array<float, 3> scriptVectorC{};
  // The mission template of the next mission (operation 1911), and values
  // that the mission entry operations store for the clients' scene set-up;
  // nothing else in this server reads them.
  int32_t nextMissionTemplate = 0;
  float envFloat = 0.0f;
  uint32_t envWord = 0;
  uint8_t missionFlagA = 0;
  uint8_t missionFlagB = 0;
  std::array<float, 4> missionVectorA{};
  std::array<float, 4> missionVectorB{};
};

// The one game object, owned by the application (ServerApp::createGame and
// destroyGame); null before ServerApp::run creates it and after
// ServerApp::shutdown. Tests may point it at a game of their own.
extern Game* gGame;

// The savegame header: magic "TVRK" (u32), version, compatibility number,
// savegame name, player name, player level, play time.
struct SaveHeader {
  uint32_t magic = 0;
  int32_t version = 0;
  int32_t compatibility = 0;
  EngineString saveName;
  EngineString playerName;
  int32_t playerLevel = 0;
  float playTime = 0.0f;

  // Reads the header fields in order; always reports success (a short file
  // leaves the fields that could not be read at their defaults).
  bool read(BinaryReader& reader);
};

// "TVRK" read as a little-endian u32.
inline constexpr uint32_t kSavegameMagic = 0x4B525654u;

// Set to the version of the savegame being loaded.
extern int32_t gLoadedSaveVersion;
// 5 while the program is a network server (set by ServerApp::run).
extern int32_t gNetworkMode;

// Reads the rest of an accepted savegame after its header.
void loadGameState(BinaryReader& reader);
// A new campaign: the script state reset, the campaign clock at six game
// hours with the calendar six hours back, the parties of parties.txt, the
// templates' counters, the troops, the group names, the main party's
// soldier seeds and a fresh player troop.
void startNewGame();
void equipRegularTroops();

// The campaign map: mesh, collision scene and map entities. Once the core
// has marked the map as set up, loadMap and setupMapCollision do nothing.
void loadMap();
void setupMapCollision();
// Gives every party, map event and track its place on the map; on a new game
// runs the game_start hook.
void setupMapObjects();
extern bool gCampaignMapSetUp;

// The map face under the 2-D point: the hint face when it holds the point,
// else the first face of the collision world's grid cell at the point that
// does; -1 when none does or there is no map.
int32_t findMapFace(Vector2 point, int32_t hint);
// The height of the face's plane at (x, y).
float mapFaceHeightAt(int32_t face, float x, float y);
// MapMesh::regionsCompatible on the campaign map (false without a map).
bool mapFacesCompatible(int32_t a, int32_t b);
// Fills the track's frame: its position on the face under it, turned by its
// angle and scaled by its size.
void placeTrack(MapTrack& track);
// A track of the moving party at the point.
void addPartyTrack(int32_t partyId, const Vector3& position, float angle);
// A battle track of the size at the point.
void addBattleTrack(const Vector3& position, int32_t size);

// The campaign's own globals back to their start values (the loaded savegame
// version, the network mode, the map set-up mark); the game object itself
// belongs to the application. For tests and restarts.
void resetCampaignState();

// One campaign frame of dt real seconds.
void campaignTick(float dt);

// The engine hook scripts (gHookScripts, runHookScript): script/hook_scripts.h.
