// New parties: from a template at a point or near a centre, and a hero's
// party.
#include "campaign/party_spawning.h"

#include <cmath>

#include "base/language_strings.h"
#include "base/random.h"
#include "campaign/campaign_map.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "module/party_template.h"
#include "platform/script_memory.h"

float gPartySpawnRadius = 3.0f;

namespace {

// Heroes lead parties of this template.
constexpr int32_t kHeroPartyTemplate = 3;
constexpr int32_t kPointTries = 5000;
// A face region read unsigned as this joins every region.
constexpr uint16_t kAnyRegion = 65535;
constexpr int16_t kUnlabelledRegion = -2;

int32_t regionOf(int32_t face) {
  if (gCampaignMap.mesh == nullptr || face < 0 || face >= static_cast<int32_t>(gCampaignMap.mesh->faces.size())) return -1;
  return gCampaignMap.mesh->faces[static_cast<size_t>(face)].region;
}

// The language string of the id, else the fallback.
const EngineString& translatedOr(const EngineString& id, const EngineString& fallback) {
  const EngineString* text = findLanguageString(id);
  return text != nullptr ? *text : fallback;
}

}  // namespace

Vector2 randomMapPointNear(Vector2 centre, float radius) {
  const int32_t c = findMapFace(centre, -1);
  if (c < 0) return centre;
  const int32_t region = regionOf(c);
  Vector2 point = centre;
  for (int32_t i = 0; i < kPointTries; ++i) {
    const float dx = (2.0f * randomUnitFloat() - 1.0f) * radius;
    const float dy = (2.0f * randomUnitFloat() - 1.0f) * radius;
    if (dx * dx + dy * dy > radius * radius) continue;
    point = {centre.x + dx, centre.y + dy};
    const int32_t face = findMapFace(point, c);
    if (face < 0) continue;
    const int32_t r = regionOf(face);
    if (r == region || region == kUnlabelledRegion || static_cast<uint16_t>(r) == kAnyRegion) break;
  }
  return point;
}

int32_t spawnPartyNear(Vector2 centre, int32_t templateId) {
  if (gGame == nullptr) return -1;
  return gGame->createParty(randomMapPointNear(centre, gPartySpawnRadius), templateId);
}

int32_t Game::createParty(Vector2 point, int32_t templateId) {
  if (templateId < 0 || templateId >= static_cast<int32_t>(gPartyTemplates.size())) return -1;
  // A record and everything that names it are made whole or not at all:
  // refused at once when the script memory account is full, never half-way.
  const WholeUpdateScope whole;
  PartyTemplate& t = gPartyTemplates[static_cast<size_t>(templateId)];
  const int32_t id = parties.allocate();
  // Every party id the campaign can name has been handed out.
  if (id < 0) return -1;
  Party& p = *party(id);
  p.reset();
  p.templateId = templateId;
  p.position[0] = point.x;
  p.position[1] = point.y;
  const float angle = 6.2831855f * randomUnitFloat();
  p.moveDirection = {std::cos(angle), std::sin(angle)};
  p.name = translatedOr(t.id, t.name);
  p.customName = 1;
  p.idString = t.id;
  p.flags = t.flags;
  p.templateAux = t.menu;
  p.faction = t.faction;
  p.aiTraits = static_cast<uint32_t>(t.personality);
  p.defaultBehaviour = 2;
  p.defaultTargetPosition = point;
  if (gNetworkMode == 5) queueCampaignEventMessage(CampaignEventMessage::kPartyCreated, id);
  addTemplateTroops(id, templateId, false);
  placePartyEntity(id);
  t.counters[0] += 1;
  return id;
}

int32_t Game::spawnHeroParty(Vector2 point, int32_t troopId) {
  const Troop* hero = troop(troopId);
  if (hero == nullptr) return -1;
  // A record and everything that names it are made whole or not at all:
  // refused at once when the script memory account is full, never half-way.
  const WholeUpdateScope whole;
  const int32_t id = createParty(point, kHeroPartyTemplate);
  Party* p = party(id);
  if (p == nullptr) return -1;
  p->name = hero->customName != 0 ? hero->name : translatedOr(hero->id, hero->name);
  p->customName = 1;
  p->faction = hero->faction;
  p->addTroops(troopId, 1, 0, 0, false);
  queuePartyMessage(*p, PartyMessage::kName);
  queuePartyMessage(*p, PartyMessage::kFaction, p->faction);
  return id;
}
