// The skeleton bodies file: reading it with TinyXML-2 (which refuses
// elements nested past its depth limit instead of recursing without bound)
// and attaching its bones to the skeleton models.
#include "scene/skeleton_bodies.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/log.h"
#include "base/paths.h"
#include "platform/files.h"
#include "scene/resource_manager.h"

std::vector<SkeletonBodyEntry> gSkeletonBodies;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Where the number of an attribute value starts, as the C library's scanf
// reads it in the C locale: after leading blanks and an optional '+'.
const char* numberStart(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' ||
         *text == '\v') {
    ++text;
  }
  if (*text == '+' && text[1] != '-') ++text;
  return text;
}

void readFloat(const tinyxml2::XMLElement& element, const char* name, float& out) {
  const char* value = element.Attribute(name);
  if (value == nullptr) return;
  const char* start = numberStart(value);
  float parsed = 0.0f;
  const char* end = start + std::char_traits<char>::length(start);
  const auto [ptr, ec] = std::from_chars(start, end, parsed);
  if (ptr == start) return;
  if (ec == std::errc::result_out_of_range) return;
  out = parsed;
}

// An integer attribute used as a flag: set when present and not 0.
bool readFlag(const tinyxml2::XMLElement& element, const char* name) {
  const char* value = element.Attribute(name);
  if (value == nullptr) return false;
  const char* start = numberStart(value);
  const char* end = start + std::char_traits<char>::length(start);
  int64_t parsed = 0;
  const auto [ptr, ec] = std::from_chars(start, end, parsed);
  if (ptr == start) return false;
  if (ec == std::errc::result_out_of_range) return true;
  return parsed != 0;
}

// A direction shorter than 0.01 takes the fallback, then becomes unit
// length ((0, 1, 0) when it is too short to divide). The length is taken in
// double precision: the squares of components above about 1.8e19 overflow a
// float, and a float length would turn such a direction into (0, 0, 0).
Vector3 direction(Vector3 v, Vector3 fallback) {
  const double x = v.x, y = v.y, z = v.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length < 0.01) {
    v = fallback;
  } else if (std::isfinite(length)) {
    return Vector3{static_cast<float>(x / length), static_cast<float>(y / length),
                   static_cast<float>(z / length)};
  }
  v.normalize();
  return v;
}

void readCapsule(const tinyxml2::XMLElement& element, BoneCapsule& capsule) {
  readFloat(element, "pos_x", capsule.a.x);
  readFloat(element, "pos_y", capsule.a.y);
  readFloat(element, "pos_z", capsule.a.z);
  readFloat(element, "pos2_x", capsule.b.x);
  readFloat(element, "pos2_y", capsule.b.y);
  readFloat(element, "pos2_z", capsule.b.z);
  readFloat(element, "radius", capsule.radius);
  capsule.flags = 0;
  if (readFlag(element, "for_ragdoll_only")) capsule.flags |= BoneCapsule::kRagdollOnly;
  if (readFlag(element, "for_collision_only")) capsule.flags |= BoneCapsule::kCollisionOnly;
}

void readBone(const tinyxml2::XMLElement& element, SkeletonBodyBone& bone) {
  if (const char* name = element.Attribute("name")) bone.name.assignCString(name);
  readFloat(element, "bone_mass", bone.mass);
  readFloat(element, "bone_cone_min", bone.coneMin);
  readFloat(element, "bone_cone_max", bone.coneMax);
  readFloat(element, "rotate_side", bone.rotateSide);
  readFloat(element, "rotate_forward", bone.rotateForward);
  readFloat(element, "rotate_up", bone.rotateUp);
  bone.rotateSide *= kDegreesToRadians;
  bone.rotateForward *= kDegreesToRadians;
  bone.rotateUp *= kDegreesToRadians;
  readFloat(element, "socket_dir_x", bone.socketDir.x);
  readFloat(element, "socket_dir_y", bone.socketDir.y);
  readFloat(element, "socket_dir_z", bone.socketDir.z);
  readFloat(element, "plane_dir_x", bone.planeDir.x);
  readFloat(element, "plane_dir_y", bone.planeDir.y);
  readFloat(element, "plane_dir_z", bone.planeDir.z);
  readFloat(element, "bone_plane_min", bone.planeMin);
  readFloat(element, "bone_plane_max", bone.planeMax);
  readFloat(element, "bone_twist_limit_min", bone.twistMin);
  readFloat(element, "bone_twist_limit_max", bone.twistMax);
  bone.socketDir = direction(bone.socketDir, Vector3{0.0f, 1.0f, 0.0f});
  bone.planeDir = direction(bone.planeDir, Vector3{1.0f, 0.0f, 0.0f});
  if (bone.twistMax == -1.0f) {
    bone.twistMax = bone.twistMin;
    bone.twistMin = -bone.twistMin;
  }
  const tinyxml2::XMLElement* bodies = element.FirstChildElement("Bodies");
  if (bodies == nullptr) return;
  for (const tinyxml2::XMLElement* body = bodies->FirstChildElement("body"); body != nullptr;
       body = body->NextSiblingElement()) {
    readCapsule(*body, bone.capsules.emplace_back());
  }
}

void readSkeleton(const tinyxml2::XMLElement& element, SkeletonBodyEntry& entry) {
  if (const char* name = element.Attribute("name")) entry.name.assignCString(name);
  const tinyxml2::XMLElement* bones = element.FirstChildElement("Bones");
  if (bones == nullptr) return;
  for (const tinyxml2::XMLElement* bone = bones->FirstChildElement("Bone"); bone != nullptr;
       bone = bone->NextSiblingElement()) {
    readBone(*bone, entry.bones.emplace_back());
  }
}

}  // namespace

bool parseSkeletonBodies(std::string_view text, EngineString& error) {
  tinyxml2::XMLDocument document;
  if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    error.assignCString(document.ErrorStr());
    return false;
  }
  std::vector<SkeletonBodyEntry> entries;
  const tinyxml2::XMLElement* root = document.RootElement();
  const tinyxml2::XMLElement* skeletons = root ? root->FirstChildElement("Skeletons") : nullptr;
  if (skeletons != nullptr) {
    for (const tinyxml2::XMLElement* skeleton = skeletons->FirstChildElement("Skeleton");
         skeleton != nullptr; skeleton = skeleton->NextSiblingElement()) {
      readSkeleton(*skeleton, entries.emplace_back());
    }
  }
  for (SkeletonBodyEntry& entry : entries) gSkeletonBodies.push_back(std::move(entry));
  return true;
}

void loadSkeletonBodies(const EngineString& fileName) {
  gSkeletonBodies.clear();
  std::string bytes;
  EngineString path = EngineString::concatCString(gModulePath, fileName.c_str());
  // The module's copy first, then the server's; each read whole up to
  // kMaxGameFileBytes. A copy a rule refuses (a link that leads out, a
  // place scripts write, its size) ends the start with that refusal: the
  // module's is not replaced by the server's own.
  const NeededFileOpen needed;
  if (readGameFile(path.view(), kMaxGameFileBytes, bytes) != 0) {
    if (!lastFileRefusal().empty()) fatalErrorOpening(path);
    path = fileName;
    if (readGameFile(path.view(), kMaxGameFileBytes, bytes) != 0) {
      if (!lastFileRefusal().empty()) fatalErrorOpening(path);
      logInfo("Unable To Load Skeleton Body File!");
      // A file that is there but cannot be opened is named with the reason.
      const std::string reason = unreadableGameFileReason();
      if (!reason.empty()) logWarningOnConsole("Unable to open file %s: %s", path.c_str(), reason.c_str());
      fatalError("Exiting...");
    }
  }
  EngineString error;
  if (!parseSkeletonBodies(bytes, error)) {
    fatalError("Unable to parse file %s: %s", path.c_str(), error.c_str());
  }
}

void attachSkeletonBodies() {
  for (const SkeletonBodyEntry& entry : gSkeletonBodies) {
    SkeletonModel* model = gResourceManager.findSkeletonModel(entry.name);
    if (model == nullptr) {
      logWarningOnce("Unable to find skeleton model %s", entry.name.c_str());
      continue;
    }
    const size_t count = std::min(entry.bones.size(), model->bones.size());
    for (size_t i = 0; i < count; ++i) {
      const SkeletonBodyBone& from = entry.bones[i];
      SkeletonModelBone& to = model->bones[i];
      to.name = from.name;
      to.capsules = from.capsules;
      to.ragdollCapsules.clear();
      to.collisionCapsules.clear();
      for (const BoneCapsule& capsule : from.capsules) {
        if (capsule.flags & BoneCapsule::kRagdollOnly) {
          to.ragdollCapsules.push_back(capsule);
        } else if (capsule.flags & BoneCapsule::kCollisionOnly) {
          to.collisionCapsules.push_back(capsule);
        } else {
          to.ragdollCapsules.push_back(capsule);
          to.collisionCapsules.push_back(capsule);
        }
      }
      to.mass = from.mass;
      to.coneMin = from.coneMin;
      to.coneMax = from.coneMax;
      to.rotateSide = from.rotateSide;
      to.rotateForward = from.rotateForward;
      to.rotateUp = from.rotateUp;
      to.socketDir = from.socketDir;
      to.planeMin = from.planeMin;
      to.planeMax = from.planeMax;
      to.planeDir = from.planeDir;
      to.twistMin = from.twistMin;
      to.twistMax = from.twistMax;
    }
  }
}
