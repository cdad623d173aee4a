// The op graph: an ordered list of modelling operations, each making
// geometry, re-shaping the geometry of a nested list, or combining two
// nested lists. A list is a plain value; ops::eval turns it into a Mesh.
//
// Op space is right-handed, +Z up. Rotational ops turn about +Z; Extrude and
// Text build in the XY plane. Op angles are degrees (Transform.rotate) or
// turns (Revolve.arc, ArrayRadial.phase). A material id `mat` is copied onto
// the triangles an op makes and never interpreted here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvane::ops {

struct Op;
using OpList = std::vector<Op>;
using Vec3 = std::array<float, 3>;

// One point of a Revolve profile: distance from the Z axis, height, and the
// material of the profile segment that starts here.
struct ProfPt {
  float s = 0;
  float z = 0;
  uint32_t mat = 0;
  bool operator==(const ProfPt&) const = default;
};

// Lathe a closed profile about Z; `radial` segments per full turn, `arc` the
// fraction of a turn.
struct Revolve {
  std::vector<ProfPt> profile;
  uint32_t radial = 0;
  float arc = 1.0f;
  bool operator==(const Revolve&) const = default;
};

// Axis-aligned cube of edge `size`, centred at the origin.
struct Cube {
  float size = 0;
  uint32_t mat = 0;
  bool operator==(const Cube&) const = default;
};

// A rough crystal from the gem generator.
struct Rough {
  uint32_t seed = 0;
  float height = 0;
  uint32_t mat = 0;
  bool operator==(const Rough&) const = default;
};

// A noise-displaced sphere.
struct Rock {
  uint32_t seed = 0;
  float radius = 0;
  uint32_t mat = 0;
  bool operator==(const Rock&) const = default;
};

// A GLB file's triangles; `norm` > 0 fits the largest bound to `norm`.
struct Glb {
  std::string path;
  uint32_t mat = 0;
  float norm = 0.0f;
  bool operator==(const Glb&) const = default;
};

// Capped cylinder about Z, centred at the origin.
struct Cylinder {
  uint32_t sides = 0;
  uint32_t rows = 0;
  float radius = 0;
  float height = 0;
  uint32_t mat = 0;
  bool operator==(const Cylinder&) const = default;
};

// A tyre-like ring about Z with rounded shoulders.
struct Wheel {
  uint32_t sides = 0;
  float r_outer = 0;
  float r_inner = 0;
  float width = 0;
  float shoulder = 0;
  uint32_t mat = 0;
  bool operator==(const Wheel&) const = default;
};

// Prism from an XY outline between heights z0 and z1.
struct Extrude {
  std::vector<std::array<float, 2>> poly;
  float z0 = 0;
  float z1 = 0;
  float chamfer = 0;
  uint32_t mat = 0;
  bool operator==(const Extrude&) const = default;
};

// Extruded character outlines.
struct Text {
  std::string text;
  std::string font;
  float size = 0;
  float z0 = 0;
  float z1 = 0;
  uint32_t mat = 0;
  bool operator==(const Text&) const = default;
};

// Evaluate `sub`, then scale, rotate (degrees), translate it.
struct Transform {
  Vec3 translate{};
  Vec3 rotate{};
  float scale = 0;
  OpList sub;
  bool operator==(const Transform&) const;
};

// Evaluate `sub`, then chamfer its edges by `amount`.
struct Bevel {
  float amount = 0;
  OpList sub;
  bool operator==(const Bevel&) const;
};

// Inset and push out each flat face region of `sub`.
struct ExtrudeNormals {
  float amount = 0;
  float inset = 0;
  bool checker = false;
  OpList sub;
  bool operator==(const ExtrudeNormals&) const;
};

// Evaluate `sub`, then round it off by `iters` levels (at most 4) of
// subdivision of its flat faces.
struct Subsurf {
  uint32_t iters = 0;
  OpList sub;
  bool operator==(const Subsurf&) const;
};

// CSG of two lists: "difference", "intersect", anything else is union.
struct Boolean {
  std::string op;
  OpList a;
  OpList b;
  bool operator==(const Boolean&) const;
};

// `count` copies of `sub` rotated about Z, starting at `phase` turns.
struct ArrayRadial {
  uint32_t count = 0;
  float phase = 0;
  OpList sub;
  bool operator==(const ArrayRadial&) const;
};

// `count` copies of `sub`, copy i moved by i x `step`.
struct ArrayLinear {
  uint32_t count = 0;
  Vec3 step{};
  OpList sub;
  bool operator==(const ArrayLinear&) const;
};

// Bend `sub` around a cylinder of radius `r`.
struct Wrap {
  float r = 0;
  OpList sub;
  bool operator==(const Wrap&) const;
};

// Rows of chamfered tread blocks on a crowned drum.
struct Tread {
  uint32_t lugs = 0;
  std::vector<float> vcs;
  float block_w = 0;
  float block_h = 0;
  float chamfer = 0;
  float taper = 0.0f;
  float reveal = 1.0f;
  float r_floor = 0;
  float crown_f = 0;
  float r_top = 0;
  float crown_t = 0;
  float hw = 0;
  uint32_t mat = 0;
  bool operator==(const Tread&) const = default;
};

// The variants in declaration order; the order is part of the file format
// (the writer's order and the positional index of each variant).
using OpVariant = std::variant<Revolve, Cube, Rough, Rock, Glb, Cylinder, Wheel, Extrude, Text, Transform, Bevel,
                               ExtrudeNormals, Subsurf, Boolean, ArrayRadial, ArrayLinear, Wrap, Tread>;

struct Op {
  OpVariant v;
  bool operator==(const Op& other) const;
};

// Every variant name in declaration order.
inline constexpr std::array<std::string_view, 18> kOpNames = {
    "Revolve", "Cube",  "Rough",          "Rock",    "Glb",     "Cylinder",    "Wheel",       "Extrude", "Text",
    "Transform", "Bevel", "ExtrudeNormals", "Subsurf", "Boolean", "ArrayRadial", "ArrayLinear", "Wrap",    "Tread"};

// The variant's name as written in op files ("Cube", "Transform", ...).
inline std::string_view op_name(const Op& op) { return kOpNames[op.v.index()]; }

// The ops that hold nested lists compare them once Op is complete.
inline bool Transform::operator==(const Transform&) const = default;
inline bool Bevel::operator==(const Bevel&) const = default;
inline bool ExtrudeNormals::operator==(const ExtrudeNormals&) const = default;
inline bool Subsurf::operator==(const Subsurf&) const = default;
inline bool Boolean::operator==(const Boolean&) const = default;
inline bool ArrayRadial::operator==(const ArrayRadial&) const = default;
inline bool ArrayLinear::operator==(const ArrayLinear&) const = default;
inline bool Wrap::operator==(const Wrap&) const = default;
// Written out rather than defaulted: clang 14 (the fuzzing compiler) crashes
// on a defaulted comparison of a variant that holds lists of its own type.
inline bool Op::operator==(const Op& other) const { return v == other.v; }

}  // namespace morvane::ops
