// The named resources of resource files that the resource manager owns:
// physics materials (kind 5), bodies (6), skeleton models (7) and skeleton
// animations (8, scene/skeleton.h). Each is built by the resource file
// reader, read by its record reader and handed to the manager, which files
// it in the registry of its kind.
#pragma once

#include <cstdint>
#include <memory>

#include "base/engine_string.h"
#include "scene/body_part.h"

class Stream;

class Resource {
 public:
  Resource() = default;
  virtual ~Resource();
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  virtual uint32_t typeId() const { return 0; }

  EngineString name;
  // Index of the resource's file in the manager's resourceFiles; -1 until
  // registered.
  int32_t fileIndex = -1;
  uint32_t flags = 0;
};

// Registered and kept; nothing in the server looks one up.
// File form: string name | u32 flags | f32 value.
class PhysicsMaterial : public Resource {
 public:
  uint32_t typeId() const override { return 5; }
  void read(Stream& stream);
  void write(Stream& stream) const;

  float value = 0.5f;
};

// A named piece of collision geometry: one root part.
// File form: string name | string part kind | the part's fields.
class Body : public Resource {
 public:
  uint32_t typeId() const override { return 6; }
  // A root kind other than "sphere", "capsule", "face", "composite" or
  // "manifold" is refused with the text "unrecognized body part %s \n".
  void read(Stream& stream);
  // The kind string by the root's typeId (a composite as "composite").
  void write(Stream& stream) const;

  std::unique_ptr<BodyPart> root;
};
