// The resource file reader: every chunk kind in file order, the header, the
// mesh corner forms, skeletons and animations, and damaged files.
#include <gtest/gtest.h>

#include <string>

#include "scene/brf_bytes.h"
#include "scene/resource.h"
#include "scene/resource_fixture.h"
#include "scene/skeleton.h"

namespace {

// Described resources in an order that splits the physics materials into two places of the file.
// The last line is a marker that is cut off before compiling, so it never reaches the description
// compiler. The test that cuts the file at each length uses the same text.
const char* const kEveryKind = R"(version 1
texture tex_a 7
shader shd_a 1 2 tech 2 s1 s2 1 0 1 2 3
material mat_a 4 shd_a t1 t2 t3 t4 t5 0.5 0.25 1 2
mesh mesh_plain 0 mat_a 4 2 1 3 1
mesh mesh_corners 0x30000 mat_a 3 1 2 4 2
physics_material wood 3 0.75
body prop_box sphere 0.5 1 2 3 0x10
body prop_fence composite 2
part capsule 0.1 0 0 0 0 0 2 0
part face 3 0 0 0 1 0 0 0 1 0 4
skeleton skel_human 2
bone -1 root 0 0 0 1
bone 0 head 0 0 0 0.5
skeleton_anim anim_walk 1
channel 3 0 0 0 0 1 10 0 0 0 -1 20 0 0.6 0 -0.8
translation 1 0 0 0 0.25
physics_material stone 5 0.5
end_marker_never_written_by_hand 0
)";

TEST(ResourceFile, EveryKindRegistersItsResourcesInFileOrder) {
  std::string text = kEveryKind;
  text = text.substr(0, text.find("end_marker"));
  ResourceManager m;
  // Textures, shaders, materials and meshes have no checks of their own below. They are covered by
  // the chunks after them: a reader that took too few or too many bytes would read the next chunk
  // name from the wrong place and return an error.
  ASSERT_EQ(parseBytes(describedBytes(text), m), "");
  ASSERT_EQ(m.physicsMaterials.size(), 2u);
  EXPECT_EQ(m.physicsMaterials[0]->name, "wood");
  EXPECT_EQ(m.physicsMaterials[0]->flags, 3u);
  EXPECT_FLOAT_EQ(m.physicsMaterials[0]->value, 0.75f);
  // Wood comes before the bodies and stone after the animation, so both chunks must add to one
  // list in the order of the file.
  EXPECT_EQ(m.physicsMaterials[1]->name, "stone");
  ASSERT_EQ(m.bodies.size(), 2u);
  EXPECT_EQ(m.bodies[0]->name, "prop_box");
  EXPECT_EQ(m.bodies[0]->root->flags, 0x10u);
  EXPECT_EQ(m.bodies[1]->root->typeId(), 3);
  EXPECT_EQ(m.findBody("prop_fence"), m.bodies[1].get());
  ASSERT_EQ(m.skeletonModels.size(), 1u);
  ASSERT_EQ(m.skeletonAnimations.size(), 1u);
  EXPECT_EQ(m.resourceFiles.size(), 1u);
  // The index points into resourceFiles, where this file is the first and sole entry.
  EXPECT_EQ(m.bodies[1]->fileIndex, 0);
}

TEST(ResourceFile, SkeletonsGetModelFramesRestOriginsAndBoneSets) {
  struct Case {
    const char* name;
    uint64_t sets[3];
  };
  // The sets are chosen by the exact name: "skel_Horse" with a capital gets the same sets as
  // "skel_human". They don't depend on the bone count, as these skeletons of three bones receive
  // them whole.
  const Case cases[] = {{"skel_horse", {0x0FFFFF0F, 0x0FFFFFFF, 0x0FFFFFFF}},
                        {"skel_human", {0x7F, 0xF83FF, 0xFBFFF}},
                        {"skel_Horse", {0x7F, 0xF83FF, 0xFBFFF}}};
  for (const Case& c : cases) {
    ResourceManager m;
    // After the parent and the name, a bone line holds its flags and then its origin relative to
    // the parent.
    std::string text = std::string("skeleton ") + c.name +
                       " 3\nbone -1 root 1 0 0 1\nbone 0 spine 2 0 0 0.5\nbone 1 head 3 0 0.25 0\n";
    ASSERT_EQ(parseBytes(describedBytes(text), m), "");
    SkeletonModel* model = m.findSkeletonModel(c.name);
    ASSERT_NE(model, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(model->boneSets[i], c.sets[i]) << c.name << " " << i;
    ASSERT_EQ(model->bones.size(), 3u);
    EXPECT_EQ(model->bones[2].name, "head");
    EXPECT_EQ(model->bones[2].parent, 1);
    EXPECT_EQ(model->bones[1].flags, 2u);
    // Model frames add up along the parents: z is 1 for the root, 1 + 0.5 for the spine and 1.5 +
    // 0 for the head. The head's y of 0.25 is its own, as both bones above it have y = 0.
    EXPECT_FLOAT_EQ(model->bones[2].modelFrame.o.z, 1.5f);
    EXPECT_FLOAT_EQ(model->restOrigins[2].y, 0.25f);
    EXPECT_FLOAT_EQ(model->restOrigins[2].z, 1.5f);
    EXPECT_FLOAT_EQ(model->restOrigins[2].w, 0.0f);
    // Neither the description nor the record bytes hold a mass, so this value is set by the code
    // and not read from the file.
    EXPECT_FLOAT_EQ(model->bones[0].mass, 2.0f);
  }
}

TEST(ResourceFile, AnimationKeysAreHeldWxyzAndMadeSignContinuous) {
  // Keys x, y, z, w by hand: the second has a negative dot product with the
  // first and is stored negated; the third then follows the stored second.
  std::string bytes = Brf()
                          .str("skeleton_anim").i32(1)
                          .str("anim_turn").u32(1)
                          .i32(3)
                          .i32(0).f32s({0, 0, 0, 1})
                          .i32(5).f32s({0, 0, 0.6f, -0.8f})
                          .i32(9).f32s({0, 0, 0.6f, 0.8f})
                          .i32(2).i32(0).f32s({1, 2, 3}).i32(9).f32s({4, 5, 6})
                          .str("end")
                          .bytes;
  ResourceManager m;
  ASSERT_EQ(parseBytes(bytes, m), "");
  SkeletonAnimation* a = m.findSkeletonAnimation("anim_turn");
  ASSERT_NE(a, nullptr);
  // Using at makes a missing channel throw here, where an index would read past the vector.
  const auto& keys = a->rotations.at(0).keys;
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_FLOAT_EQ(keys[0].w, 1.0f);
  // The first key is (0, 0, 0, 1) and the second (0, 0, 0.6, -0.8) in x, y, z, w. Their dot
  // product is -0.8, so the second is stored as (0, 0, -0.6, 0.8).
  EXPECT_FLOAT_EQ(keys[1].w, 0.8f);
  EXPECT_FLOAT_EQ(keys[1].z, -0.6f);
  // The third key has the dot product -0.36 + 0.64 = 0.28 with the stored second and is kept.
  // Compared with the second as it stands in the file it would be -0.28 and the key would be
  // flipped, so the order of negating and comparing matters.
  EXPECT_FLOAT_EQ(keys[2].w, 0.8f);
  EXPECT_FLOAT_EQ(keys[2].z, 0.6f);
  EXPECT_EQ(a->rotations[0].frames[1], 5);
  EXPECT_EQ(a->translation.frames[1], 9);
  EXPECT_FLOAT_EQ(a->translation.positions[1].y, 5.0f);
}

// A mesh of one point, no groups or frames, one corner and one face,
// written by hand; the corner's size follows version and flags.
std::string meshFile(int32_t version, uint32_t flags, bool extraBlock, bool secondPair) {
  Brf b;
  // A negative version leaves the header out altogether. The trailing space belongs to the name:
  // "rfver" without it is refused as an unknown resource type.
  if (version >= 0) b.str("rfver ").i32(version);
  b.str("mesh").i32(1).str("m").u32(flags).str("mat");
  b.u32(1).f32s({0, 0.5f, -1});
  b.u32(0);
  b.i32(0);
  // The fixed start of a corner takes 4 + 4 + 12 = 20 bytes.
  b.u32(1).i32(0).u32(0xFFFFFFFF).f32s({0, 0, 1});
  // The optional block adds 12 + 1 = 13 bytes. With one pair of 8 bytes after it the corner comes
  // to 41; without the block but with both pairs it is 20 + 8 + 8 = 36.
  if (extraBlock) b.f32s({1, 0, 0}).u8(1);
  b.f32s({0, 1});
  if (secondPair) b.f32s({1, 0});
  b.u32(1).i32(0).i32(0).i32(0);
  // A body right behind the mesh shows whether the corner size was right. If it was not, the
  // reader would be out of step and could not find this body.
  b.str("body").i32(1).str("after_mesh").str("sphere").f32(1).f32s({0, 0, 0}).u32(0);
  b.str("end");
  return b.bytes;
}

TEST(ResourceFile, MeshCornersFollowTheVersionAndFlagBits16And17) {
  struct Case {
    int32_t version;
    uint32_t flags;
    bool extraBlock;
    bool secondPair;
  };
  // Version 1 is where the flags count: bit 16 adds the block and bit 17 drops the second pair. In
  // versions 0 and 2 the same flags 0x30000 give the form with two pairs and no block.
  const Case cases[] = {
      {1, 0x30000, true, false},   // 41 bytes a corner
      {0, 0x30000, false, true},   // 36 bytes a corner
      {-1, 0x30000, false, true},  // no header: version 0
      {1, 0x10000, true, true},
      {1, 0x20000, false, false},
      {2, 0x30000, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << std::hex << c.flags);
    ResourceManager m;
    std::string bytes = meshFile(c.version, c.flags, c.extraBlock, c.secondPair);
    ASSERT_EQ(parseBytes(bytes, m), "");
    EXPECT_NE(m.findBody("after_mesh"), nullptr);
    // The tool writes the same corner form.
    std::string text = "mesh m " + std::to_string(c.flags) + " mat 1 0 0 1 1\n";
    if (c.version >= 0) text = "version " + std::to_string(c.version) + "\n" + text;
    std::string described = describedBytes(text);
    // The comparison stops at the probe body, which the description does not contain. The search
    // uses the name with its length in front, as the chunk stores it.
    std::string expected = bytes.substr(0, bytes.find(Brf().str("body").bytes));
    // The last 7 bytes are the closing "end": a length of 4 bytes and 3 letters.
    EXPECT_EQ(described.substr(0, described.size() - 7), expected);
  }
}

TEST(ResourceFile, HeaderAndEndForms) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  // Reading stops at "end", so bytes after it are ignored, and a file without it is an error even
  // when its chunks are complete. A record count of 0 or -4 reads as no records. Names match by
  // case, so "END" is unknown. A composite may not hold another composite. The spaces and newlines
  // in the messages are compared exactly.
  const Case cases[] = {
      {Brf().str("end").bytes, ""},
      {Brf().str("rfver ").i32(1).str("end").bytes, ""},
      {Brf().str("end").raw("anything after end").bytes, ""},
      {Brf().str("body").i32(0).str("body").i32(-4).str("end").bytes, ""},
      {Brf().str("rfver").i32(1).str("end").bytes, "Unrecognized resource type rfver"},
      {Brf().str("END").bytes, "Unrecognized resource type END"},
      {Brf().str("body").i32(1).str("b").str("cone").i32(0).bytes, "unrecognized body part cone \n"},
      {Brf().str("body").i32(1).str("b").str("composite").i32(1).str("composite").i32(0).str("end").bytes,
       "unrecognized body  composite \n"},
      {Brf().str("body").i32(0).bytes, "Unexpected End of File while reading file: test.brf"},
      {std::string(), "Unexpected End of File while reading file: test.brf"},
  };
  for (const Case& c : cases) {
    ResourceManager m;
    EXPECT_EQ(parseBytes(c.bytes, m), c.error);
  }
}

TEST(ResourceFile, TwoBodyChunksRegisterInFileOrder) {
  ResourceManager m;
  // The texture stands between b1 and b2, so the bodies fall into two chunks. The second must
  // append to the list and not start it afresh.
  ASSERT_EQ(parseBytes(describedBytes("body b1 sphere 1 0 0 0 0\ntexture t 0\nbody b2 sphere 1 0 0 0 0\n"
                                      "body b3 sphere 1 0 0 0 0\n"),
                       m),
            "");
  ASSERT_EQ(m.bodies.size(), 3u);
  EXPECT_EQ(m.bodies[0]->name, "b1");
  EXPECT_EQ(m.bodies[2]->name, "b3");
}

TEST(ResourceFile, RecordsThatDoNotFitNameTheFileAndTheResource) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  // Each bone has the one before it as parent and a complete frame of 12 floats, so the count of
  // 65 is the sole thing to refuse.
  std::string bones = Brf().str("skeleton").i32(1).str("skel_big").i32(65).bytes;
  for (int i = 0; i < 65; ++i) {
    bones += Brf().i32(i - 1).str("b").u32(0).f32s({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}).bytes;
  }
  bones += Brf().str("end").bytes;
  // The records hold as many bytes as their counts ask for, so the error comes from the value and
  // not from the end of the file. A bone's parent must come before it, so bone 1 can't name
  // itself. With one manifold vertex, index 0 is the sole valid one and index 1 is just past it.
  const Case cases[] = {
      {bones, "Unable to read resource skel_big in file test.brf: a skeleton of 65 bones"},
      {Brf().str("skeleton").i32(1).str("skel_bad").i32(2)
           .i32(-1).str("a").u32(0).f32s({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})
           .i32(1).str("b").u32(0).f32s({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}).str("end").bytes,
       "Unable to read resource skel_bad in file test.brf: bone 1 with parent 1"},
      {Brf().str("body").i32(1).str("wall").str("face").i32(5).f32s({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 2, 0})
           .u32(0).str("end").bytes,
       "Unable to read resource wall in file test.brf: a face of 5 vertices"},
      {Brf().str("body").i32(1).str("rock").str("manifold").i32(1).f32s({0, 0, 0}).i32(1).i32(0).u32(0).i32(3)
           .i32(0).i32(0).i32(1).str("end").bytes,
       "Unable to read resource rock in file test.brf: a manifold face index 1 outside its 1 vertices"},
  };
  for (const Case& c : cases) {
    ResourceManager m;
    EXPECT_EQ(parseBytes(c.bytes, m), c.error);
  }
}

TEST(ResourceFile, AHugeMeshCountInASmallFileFailsAtOnce) {
  std::string bytes = Brf().str("mesh").i32(1).str("m").u32(0).str("mat").u32(0xFFFFFFFF).bytes;
  // The record takes 32 bytes up to and including the count, so 68 zero bytes follow. The count is
  // thus refused although there is data left to read, and it is printed unsigned, not as -1.
  bytes.resize(100, '\0');
  ResourceManager m;
  EXPECT_EQ(parseBytes(bytes, m), "Invalid record count 4294967295 in file: test.brf");
  struct Case {
    std::string bytes;
    const char* error;
  };
  // The first two break on the count itself, at the level of the chunk and of the channels within
  // a record. In the third the record count is fine, but a name of 1000 bytes has 8 bytes behind
  // it, which is reported as the end of the file.
  const Case counts[] = {
      {Brf().str("body").i32(2147483647).bytes, "Invalid record count 2147483647 in file: test.brf"},
      {Brf().str("skeleton_anim").i32(1).str("a").u32(0x7FFFFFFF).i32(0).i32(0).bytes,
       "Invalid record count 2147483647 in file: test.brf"},
      {Brf().str("texture").i32(1).i32(1000).raw("abcdefgh").bytes,
       "Unexpected End of File while reading file: test.brf"},
  };
  for (const Case& c : counts) {
    ResourceManager m2;
    EXPECT_EQ(parseBytes(c.bytes, m2), c.error);
  }
}

TEST(ResourceFile, EveryCutOfAFileIsAnErrorNamingIt) {
  std::string text = kEveryKind;
  std::string bytes = describedBytes(text.substr(0, text.find("end_marker")));
  // The loop stops short of the full length, as the whole file reads without an error. A cut
  // between two chunks must fail as well, because "end" has not been seen by then.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // A copy of exactly the cut length, so that AddressSanitizer sees any
    // read past it.
    std::string part = bytes.substr(0, cut);
    ResourceManager m;
    std::string error = parseBytes(part, m, "cut.brf");
    // An empty error, meaning the cut was accepted, fails this search too, so success needs no
    // separate check.
    EXPECT_NE(error.find("cut.brf"), std::string::npos) << cut << ": " << error;
  }
}

TEST(ResourceFile, DamageEndsTheStartWithAFatalError) {
  std::string bytes = Brf().str("rfver").i32(1).str("end").bytes;
  MemoryBinaryReader reader(bytes.data(), bytes.size(), "bad.brf");
  // The call ends the process, so it runs in a child process and its error output is matched. The
  // quiet form used by the other tests returns the same text instead of ending the program.
  EXPECT_DEATH(parseResourceFile(reader, "bad.brf"), "ERROR: Unrecognized resource type rfver");
  // The sphere has its radius and centre, but its flags word is missing.
  std::string cut = Brf().str("body").i32(1).str("b").str("sphere").f32(1).f32s({0, 0, 0}).bytes;
  MemoryBinaryReader shortReader(cut.data(), cut.size(), "short.brf");
  EXPECT_DEATH(parseResourceFile(shortReader, "short.brf"),
               "Unexpected End of File while reading file: short.brf");
}

TEST(ResourceDescription, MistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"texture t\n", "line 1: missing value"},
      {"# c\nbody b cone 1\n", "line 2: unknown part kind cone"},
      {"body b face 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", "line 1: a face holds 0 to 4 vertices"},
      {"body b composite 1\npart composite 0\n", "line 2: unknown part kind composite"},
      {"skeleton s 1\nwrong 0\n", "line 2: expected \"bone\""},
      {"texture t 1 2\n", "line 1: unexpected 2"},
      {"physics_material p x 1\n", "line 1: not an integer: x"},
      {"version 1\nversion 1\n", "line 2: unknown record kind version"},
  };
  for (const Case& c : cases) {
    std::string error;
    // After a mistake no bytes are returned, not even those of the records before it.
    EXPECT_EQ(compileResourceDescription(c.text, error), "");
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ResourceDescription, WritesTheBytesOfTheFileForm) {
  // Spelled out by hand from the record tables.
  std::string expected = Brf()
                             .str("rfver ").i32(0)
                             .str("texture").i32(1).str("grass").u32(5)
                             .str("physics_material").i32(1).str("wood").u32(2).f32(0.5f)
                             .str("body").i32(1).str("pole").str("capsule").f32(0.25f).f32s({0, 0, 0, 0, 0, 3}).u32(1)
                             .str("skeleton").i32(1).str("s").i32(1).i32(-1).str("root").u32(0)
                             .f32s({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2})
                             .str("end")
                             .bytes;
  EXPECT_EQ(describedBytes("version 0\ntexture grass 5\nphysics_material wood 2 0.5\n"
                           "body pole capsule 0.25 0 0 0 0 0 3 1\nskeleton s 1\nbone -1 root 0 0 0 2\n"),
            expected);
}

}  // namespace
