// A campaign game on a small generated map: a w x h grid of unit quads with
// its collision world built as the start-up builds it, a module folder for
// parties.txt, and the script harness for triggers and hooks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "campaign/campaign_fixture.h"
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "module/module_fixture.h"
#include "script/script_harness.h"

namespace campaign_test {

class CampaignWorldTest : public CampaignTest {
 protected:
  // A 10 x 10 map: column x = 5 is water (kind 0), the rest land (kind 2).
  CampaignWorldTest() { buildMap(10, 10, [](int i, int) { return i == 5 ? 0 : 2; }); }
  ~CampaignWorldTest() override { gCampaignMap.release(); }

  template <typename KindOf>
  static void buildMap(int w, int h, KindOf kindOf) {
    gCampaignMap.release();
    auto mesh = std::make_unique<MapMesh>();
    for (int j = 0; j <= h; ++j) {
      for (int i = 0; i <= w; ++i) {
        MapVertex v;
        v.position = {static_cast<float>(i), static_cast<float>(j), 0.5f};
        mesh->vertices.push_back(v);
      }
    }
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        MapFace f;
        const int a = j * (w + 1) + i;
        f.vertexCount = 4;
        f.vertexIndices[0] = a;
        f.vertexIndices[1] = a + 1;
        f.vertexIndices[2] = a + w + 2;
        f.vertexIndices[3] = a + w + 1;
        f.kind = static_cast<uint16_t>(kindOf(i, j));
        mesh->faces.push_back(f);
      }
    }
    useMesh(std::move(mesh));
  }

  // The mesh, its manifold built, becomes the campaign map with its
  // collision world and face index.
  static void useMesh(std::unique_ptr<MapMesh> mesh) {
    mesh->buildManifold();
    gCampaignMap.mesh = std::move(mesh);
    gCampaignMapSetUp = false;
    setupMapCollision();
  }

  // A party at (x, y) with count troops of the footman.
  int32_t addParty(float x, float y, int32_t count = 5) {
    Party& p = newParty();
    p.position = {x, y, 0.0f, 0.0f};
    if (count > 0) p.addTroops(kFootman, count, 0, 0, true);
    return p.id;
  }

  // A parties.txt line for a party at (x, y) with one stack.
  static std::string partyLine(int id, const std::string& name, uint64_t flags, int behaviour, float x, float y) {
    return "1 " + std::to_string(id) + " " + std::to_string(id) + " p_" + name + " " + name + " " +
           std::to_string(flags) + " 0 0 0 0 0 " + std::to_string(behaviour) + " -1 -1 " + std::to_string(x) +
           " " + std::to_string(y) + " 0 0 " + std::to_string(x) + " " + std::to_string(y) + " 0 1  2 3 0 0 0\n";
  }

  ScriptHarness h_;
  ModuleFolder module_;

 public:
  // The parties each party in use of `g` sees, in the order of the pool's
  // walk (id order).
  static std::vector<std::vector<int32_t>> listsSeen(const Game& g) {
    std::vector<std::vector<int32_t>> all;
    for (int32_t id = g.parties.firstUsedId(); id < g.parties.nextNewId(); g.parties.nextUsedId(id)) {
      int32_t seen[Party::kMaxVisibleParties];
      const int32_t n = g.party(id)->collectVisibleParties(seen);
      all.emplace_back(seen, seen + n);
    }
    return all;
  }
};

}  // namespace campaign_test
