// The game's own books: its string slots, the state of quests, the random
// free quest and party, and the running difficulty rating.
#include <algorithm>

#include "base/clocks.h"
#include "base/math_utils.h"
#include "base/random.h"
#include "campaign/game.h"
#include "settings/config.h"

namespace {

// Both caps bound searches by random draw, so a range that holds no match ends in -1 instead of
// looping forever.
constexpr int32_t kQuestTries = 1000;
constexpr int32_t kPartyTries = 100000;

// lo + rand() mod (hi - lo), lo itself for a span of at most 1.
int32_t drawInSpan(int32_t lo, int32_t hi) {
  // The difference is taken in 64 bits because it can pass the 32-bit range: lo = -2 with hi =
  // INT32_MAX gives 2147483649, which returns lo.
  const int64_t span = int64_t{hi} - lo;
  if (span <= 1 || span > INT32_MAX) return lo;
  return lo + randomInt(static_cast<int32_t>(span));
}

}  // namespace

void Game::setStringSlot(int32_t i, const EngineString& text) {
  if (i < 0 || i >= kSmallStrings) return;
  smallStrings[static_cast<size_t>(i)] = text;
}

void Game::startQuest(int32_t q, int32_t giver) {
  Quest* quest = this->quest(q);
  if (quest == nullptr) return;
  // Giver and start time are rewritten even for a quest already running; only the status is left
  // alone then.
  quest->giver = giver;
  quest->startTime = calendarTimer.elapsedSeconds();
  if (!quest->isRepeatable() && quest->isActive()) return;
  // Assigned, not or-ed, so succeeded, failed and concluded bits of an earlier run are dropped.
  quest->status = Quest::kActive;
}

void Game::completeQuest(int32_t q) {
  Quest* quest = this->quest(q);
  if (quest == nullptr || !quest->isActive()) return;
  // A quest that is still marked completed (a savegame can hold one) is
  // completed once only, unless it is repeatable.
  if (!quest->isRepeatable() && quest->isCompleted()) return;
  if (quest->isRepeatable()) {
    // Status 0 lets randomFreeQuest draw the quest again.
    quest->status = 0;
  } else {
    quest->status = (quest->status & ~Quest::kActive) | Quest::kCompleted;
  }
}

void Game::succeedQuest(int32_t q) {
  if (Quest* quest = this->quest(q)) quest->status |= Quest::kSucceeded | Quest::kConcluded;
}

void Game::failQuest(int32_t q) {
  if (Quest* quest = this->quest(q)) quest->status |= Quest::kFailed | Quest::kConcluded;
}

void Game::cancelQuest(int32_t q) {
  if (Quest* quest = this->quest(q)) quest->status = 0;
}

void Game::concludeQuest(int32_t q) {
  if (Quest* quest = this->quest(q)) quest->status |= Quest::kConcluded;
}

void Game::markFactionPartiesChanged(int32_t faction) {
  for (int32_t id = parties.firstUsedId(); id < parties.nextNewId(); parties.nextUsedId(id)) {
    Party& p = *party(id);
    if (p.faction == faction) p.changed = 1;
  }
}

// Draws at random from lo up to but not including hi, so a free quest can be missed. With lo = hi
// = 5 each draw tests quest 5.
int32_t Game::randomFreeQuest(int32_t lo, int32_t hi) const {
  for (int32_t i = 0; i < kQuestTries; ++i) {
    const int32_t q = drawInSpan(lo, hi);
    if (q < 0 || q >= static_cast<int32_t>(quests.size())) continue;
    const Quest& quest = quests[static_cast<size_t>(q)];
    if (quest.isRepeatable() && !quest.isActive()) return q;
  }
  return -1;
}

int32_t Game::randomPartyInRange(int32_t lo, int32_t hi) const {
  int32_t tries = kPartyTries;
  return randomPartyInRange(lo, hi, tries);
}

// drawsLeft belongs to the caller and falls with each draw, hit or miss, so several calls can
// share one budget.
int32_t Game::randomPartyInRange(int32_t lo, int32_t hi, int32_t& drawsLeft) const {
  for (int32_t i = 0; i < kPartyTries && drawsLeft > 0; ++i) {
    --drawsLeft;
    const int32_t p = drawInSpan(lo, hi);
    if (partyExists(p) && p != encounterPartyIds[0]) return p;
  }
  return -1;
}

// Multiplies one factor per setting. With battle size 0.5, both damage settings 1, lance control
// 1, combat speed 2 and the rest 0, each factor is 1 and the result is 100. The extra 0.01 keeps
// float rounding from truncating that to 99.
int32_t Game::difficultyRating() const {
  const float a = ((fBattleSize - 0.5f) * 0.15f + 1.0f) * (difficultySwitch != 0 ? 0.75f : 1.0f);
  float v = (1.0f - 0.09f * static_cast<float>(iReduceBattleAi)) * a *
            (1.0f - 0.15f * static_cast<float>(iReduceCampaignAi)) * (1.0f - 0.3f * (1.0f - fDamageToSelf)) *
            (1.0f - 0.8f * (1.0f - fDamageToFriends));
  if (iDefendControl != 0) v *= 1.1f;
  if (iMountedDefendControl != 0) v *= 1.1f;
  return truncToInt32((0.05f * static_cast<float>(iLanceControl) + 0.95f) * v *
                      (0.05f * static_cast<float>(iCombatSpeed) + 0.9f) * 100.01f);
}

// Weights each rating by the seconds it covers: an average of 80 over 30 s, then 100 for 10 s,
// gives (2400 + 1000) / 40 = 85. The present rating is applied to the whole time since the last
// call.
int32_t Game::updateAverageDifficulty() {
  const float t = static_cast<float>(static_cast<double>(gGameClocks[kServerClock]) / kTicksPerSecond);
  const float d = t - difficultyStamp;
  const int32_t r = difficultyRating();
  const float time = difficultyTime + d;
  // No time has passed since the last update: the average stands.
  if (time > 0.0f) averageDifficulty = (averageDifficulty * difficultyTime + static_cast<float>(r) * d) / time;
  difficultyTime = time;
  difficultyStamp = t;
  return r;
}
