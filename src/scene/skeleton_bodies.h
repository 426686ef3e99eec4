// The skeleton bodies file (an XML document, "Data\\skeleton_bodies.xml"):
// each skeleton's bones with their mass, joint limits, socket and plane
// directions and the capsules that stand for the bone in ragdolls and hit
// tests. It is read once during module loading and copied, bone by bone
// and by position, into the registered skeleton models.
//
// Document: a root element holding "Skeletons"; in it "Skeleton" elements
// (a "name" attribute and a "Bones" child), in "Bones" "Bone" elements (each
// with a "Bodies" child of "body" elements). After the first child of the
// expected name, every following sibling element counts, whatever its name.
// A missing "Skeletons", "Bones" or "Bodies" gives no skeletons, bones or
// capsules. Numbers are read in the C locale; an attribute that is absent or
// not a number keeps its default.
//
// Bone attributes (default): "name" (empty), "bone_mass" (1.0),
// "bone_cone_min" (-0.01), "bone_cone_max" (1.0), "rotate_side",
// "rotate_forward", "rotate_up" (degrees, kept in radians; 0),
// "socket_dir_x/y/z" (below length 0.01: (0, 1, 0); then normalised),
// "plane_dir_x/y/z" (below length 0.01: (1, 0, 0); then normalised),
// "bone_plane_min", "bone_plane_max" (0), "bone_twist_limit_min" (1.0),
// "bone_twist_limit_max" (-1.0; a maximum of exactly -1.0 makes the limits
// -min and min).
// Capsule attributes: "pos_x/y/z", "pos2_x/y/z" (0), "radius" (0.05),
// "for_ragdoll_only" and "for_collision_only" (integers; non-zero sets
// bit 0 or bit 1 of the flags).
#pragma once

#include <string_view>
#include <vector>

#include "base/engine_string.h"
#include "scene/skeleton.h"

struct SkeletonBodyBone {
  EngineString name;
  float mass = 1.0f;
  float coneMin = -0.01f;
  float coneMax = 1.0f;
  float rotateSide = 0.0f;
  float rotateForward = 0.0f;
  float rotateUp = 0.0f;
  Vector3 socketDir{0.0f, 0.0f, 0.0f};
  Vector3 planeDir{0.0f, 0.0f, 0.0f};
  float planeMin = 0.0f;
  float planeMax = 0.0f;
  float twistMin = 1.0f;
  float twistMax = -1.0f;
  std::vector<BoneCapsule> capsules;
};

struct SkeletonBodyEntry {
  EngineString name;
  std::vector<SkeletonBodyBone> bones;
};

// The entries of the last file read, in file order.
extern std::vector<SkeletonBodyEntry> gSkeletonBodies;

// Appends the entries of the document held in `text` to gSkeletonBodies.
// False, with the parser's error text in `error`, when it is not a
// well-formed document (elements nested deeper than the parser's limit
// included); gSkeletonBodies is then unchanged.
bool parseSkeletonBodies(std::string_view text, EngineString& error);

// Reads <module folder><fileName>, else fileName from the working folder.
// When neither can be read: logs "Unable To Load Skeleton Body File!" and
// ends with the fatal error "Exiting..." (a server has nobody to answer a
// retry box). A file that is read but does not parse is the fatal error
// "Unable to parse file %s: %s" with its path and the parser's text.
void loadSkeletonBodies(const EngineString& fileName);

// Copies each entry into the registered skeleton model of its name, bone i
// to bone i up to the smaller bone count; an entry without a model logs the
// warning "Unable to find skeleton model %s" (once per name).
void attachSkeletonBodies();
