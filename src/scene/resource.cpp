/*
 * Physics materials and bodies go through a stream in one fixed field order, so each read must
 * match its write field for field. A body puts its root part's kind string before the part's own
 * fields, and on reading that string selects the part to build.
 */
#include "scene/resource.h"

#include "base/stream.h"
#include "scene/resource_error.h"

Resource::~Resource() = default;

void PhysicsMaterial::read(Stream& stream) {
  stream.readString(name);
  stream.readUInt32(flags);
  stream.readFloat(value);
  requireResourceData(stream);
}

void PhysicsMaterial::write(Stream& stream) const {
  stream.writeString(name);
  stream.writeUInt32(flags);
  stream.writeFloat(value);
}

void Body::read(Stream& stream) {
  stream.readString(name);
  EngineString kind;
  stream.readString(kind);
  // Checked before the kind is used, so that a cut-off string is reported as the end of the file
  // and not as an unrecognized part.
  requireResourceData(stream);
  root = makeBodyPart(kind.data(), kind.length());
  if (!root) throw ResourceReadError("unrecognized body part " + kind.str() + " \n", false);
  root->read(stream);
}

void Body::write(Stream& stream) const {
  stream.writeString(name);
  stream.writeCString(root ? bodyPartFileKind(root->typeId()) : "");
  if (root) root->write(stream);
}
