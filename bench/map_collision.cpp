// The campaign map's hot queries on a generated map of 50,000 faces (land of
// kinds 2 to 6, rivers of kind 0 crossed by connectors of kind 7, ridges of
// kind 1 with gaps): the face path search corner to corner, cheap and
// precise, against a plain A* over the same adjacency and costs with
// std::priority_queue; the ground height against a scan of every face; and
// the collision world's step with 3,000 objects. At the end the program
// prints the two ratios (aims: path search 1.5 times the plain A* or less,
// ground height 100 times faster than the scan or more).
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "campaign/map_mesh.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "grid_map.h"
#include "times_reporter.h"

namespace {

constexpr int kWidth = 250;
constexpr int kHeight = 200;

int kindAt(int i, int j) {
  if (i % 60 == 30) return j % 40 == 20 ? 7 : 0;  // a river with a bridge every 40 rows
  if (j % 50 == 25 && i % 70 < 55) return 1;      // ridges with gaps
  return 2 + (i / 16 + j / 16) % 5;
}

struct World {
  World() {
    mesh = bench_support::makeGridMap(kWidth, kHeight, kindAt);
    mesh->setEdgeCosts(-10000, -10001);
    mesh->labelRegions();
    collision = std::make_unique<SceneCollision>(Vector2{mesh->boundsMin.x, mesh->boundsMin.y},
                                                 Vector2{mesh->boundsMax.x, mesh->boundsMax.y});
    collision->buildFromMapMesh(*mesh);
  }
  // The mesh is declared first: the collision world borrows it.
  std::unique_ptr<MapMesh> mesh;
  std::unique_ptr<SceneCollision> collision;
};

World& world() {
  static World w;
  return w;
}

constexpr int kStart = 0;
constexpr int kTarget = kWidth * kHeight - 1;

void BM_FindFacePath(benchmark::State& state) {
  MapMesh& mesh = *world().mesh;
  const bool precise = state.range(0) != 0;
  static int32_t faces[MapMesh::kMaxPathFaces];
  static Vector3 points[MapMesh::kMaxPathFaces];
  int32_t count = 0;
  int32_t expanded = 0;
  for (auto _ : state) {
    mesh.findFacePath(kStart, kTarget, faces, points, count, expanded, -1, -1, -1, -1, -1, precise);
    benchmark::DoNotOptimize(count);
  }
  state.counters["faces"] = count;
  state.counters["expanded"] = expanded;
}
BENCHMARK(BM_FindFacePath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A plain A*: g + the 3-D centre distance to the target, a closed list of
// best costs, a std::priority_queue, fresh storage for every search.
int32_t plainAStar(const MapMesh& mesh, int32_t start, int32_t target) {
  struct Entry {
    float f;
    float g;
    int32_t face;
    bool operator>(const Entry& other) const { return f > other.f; }
  };
  std::vector<float> best(mesh.faces.size(), 3.4e38f);
  std::vector<int32_t> parent(mesh.faces.size(), -1);
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
  const Vector3 goal = mesh.faces[static_cast<size_t>(target)].centre;
  best[static_cast<size_t>(start)] = 0.0f;
  open.push({0.0f, 0.0f, start});
  while (!open.empty()) {
    const Entry e = open.top();
    open.pop();
    if (e.face == target) break;
    if (e.g > best[static_cast<size_t>(e.face)]) continue;
    const MapFace& face = mesh.faces[static_cast<size_t>(e.face)];
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      const int32_t n = face.neighbours[i];
      if (n < 0 || face.edgeCosts[i] > 1000.0f) continue;
      const float g = e.g + face.edgeCosts[i];
      if (g >= best[static_cast<size_t>(n)]) continue;
      best[static_cast<size_t>(n)] = g;
      parent[static_cast<size_t>(n)] = e.face;
      const float h = mesh.faces[static_cast<size_t>(n)].centre.subtract(goal).length();
      open.push({g + h, g, n});
    }
  }
  int32_t length = 0;
  for (int32_t f = target; f >= 0 && f != start; f = parent[static_cast<size_t>(f)]) ++length;
  return length + 1;
}

void BM_PlainAStar(benchmark::State& state) {
  const MapMesh& mesh = *world().mesh;
  int32_t length = 0;
  for (auto _ : state) {
    length = plainAStar(mesh, kStart, kTarget);
    benchmark::DoNotOptimize(length);
  }
  state.counters["faces"] = length;
}
BENCHMARK(BM_PlainAStar)->Unit(benchmark::kMicrosecond);

Vector3 probe(int k) {
  return {static_cast<float>((k * 37) % kWidth) + 0.3f, static_cast<float>((k * 53) % kHeight) + 0.6f, 0.0f};
}

void BM_GroundHeight(benchmark::State& state) {
  const SceneCollision& collision = *world().collision;
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(collision.getGroundHeight(probe(k++)));
  }
}
BENCHMARK(BM_GroundHeight);

void BM_GroundScanEveryFace(benchmark::State& state) {
  const MapMesh& mesh = *world().mesh;
  int k = 0;
  for (auto _ : state) {
    const Vector3 p = probe(k++);
    float height = -1e6f;
    for (const MapFace& face : mesh.faces) {
      const FaceBodyPart* part = face.part;
      if (!part->containsPoint2D(p.x, p.y)) continue;
      const Vector3& v = part->vertices[0];
      const float h = v.z - (part->normal.x * (p.x - v.x) + part->normal.y * (p.y - v.y)) / part->normal.z;
      if (h > height) height = h;
    }
    benchmark::DoNotOptimize(height);
  }
}
BENCHMARK(BM_GroundScanEveryFace);

void BM_SceneUpdate(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  SceneCollision collision({0.0f, 0.0f}, {static_cast<float>(kWidth), static_cast<float>(kHeight)});
  std::vector<SceneObject*> list;
  for (int i = 0; i < objects; ++i) {
    SceneObject* object = collision.createObject();
    object->frame.o = Vector3{static_cast<float>(i % kWidth), static_cast<float>((i * 7) % kHeight), 0.0f};
    object->part = new SphereBodyPart({0.0f, 0.0f, 0.0f}, 0.3f);
    object->changed = 1;
    list.push_back(object);
  }
  collision.update(0.0f);
  float step = 0.01f;
  for (auto _ : state) {
    for (SceneObject* object : list) {
      object->frame.o.x += step;
      object->moved = 1;
      object->changed = 1;
    }
    step = -step;
    collision.update(0.011f);
  }
  // Seconds per object and step (printed with an SI prefix: n, u).
  state.counters["per_object"] = benchmark::Counter(
      static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SceneUpdate)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("findFacePath cheap vs plain A*",
                            reporter.ratio("BM_FindFacePath/0", "BM_PlainAStar"), 1.5);
  bench_support::printRatio("findFacePath precise vs plain A*",
                            reporter.ratio("BM_FindFacePath/1", "BM_PlainAStar"), 1.5);
  // getGroundHeight is to be at least 100 times faster than the scan: its
  // time against a hundredth of the scan's, at most 1.
  bench_support::printRatio("getGroundHeight vs a hundredth of a scan of every face",
                            100.0 * reporter.ratio("BM_GroundHeight", "BM_GroundScanEveryFace"), 1);
  benchmark::Shutdown();
  return 0;
}
