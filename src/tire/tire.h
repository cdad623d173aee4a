// The tyre: its op list, the turn from op space (+Z up, the tyre's axis
// along +Z) into the studio pose, op meshes made ready for the tracer with
// crease-aware normals, and the frames of the five construction stages.
// Every function is a pure function of its inputs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "gpu/gem_mesh.h"
#include "ops/mesh.h"
#include "ops/op.h"
#include "scene/gem_scene.h"

namespace morvane::tire {

// The two ops: a Revolve of the 48-point carcass/bead/hub profile through
// `arc` turns, and a Tread of chamfered blocks. Only params.tire_lugs
// (below 4 gives 3), tire_block_w, tire_block_h and tire_chamfer are read.
ops::OpList tire_ops_anim(const scene::GemScene& knobs, float arc, float reveal, float taper);

// The studio pose of an op mesh: spin about op +Z by `spin` radians, tilt
// about X by 0.42 rad, yaw about Y by 0.56 rad; then auto_smooth and the
// tracer mesh (texture coordinates are not carried). Logs "tire: {} verts,
// {} tris" (target morvane::tire). An op mesh without triangles gives a
// mesh without triangles.
std::variant<gem::GemMesh, std::string> build_rotated(const ops::Mesh& mesh, float spin);

// Any op list in the studio pose: build_rotated(ops::eval(ops), 0).
std::variant<gem::GemMesh, std::string> mesh_from_ops(std::span<const ops::Op> ops);

// An op list as it stands, without the turn: ops::eval, auto_smooth, the
// tracer mesh. Logs "inline ops: {} verts, {} tris" (target morvane::tire).
std::variant<gem::GemMesh, std::string> mesh_from_ops_plain(std::span<const ops::Op> ops);

// The recipe's tyre for the record's knobs, and the same spun by `spin`
// radians about its axis.
std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene);
std::variant<gem::GemMesh, std::string> generate_spun(const scene::GemScene& scene, float spin);

// The tyre studio.
scene::GemScene scene();

// The turntable loop's record at turn `theta` (radians about the tyre's
// axis): the studio with its lettering frame turned with the tyre, so the
// sidewall print stays on the rubber of generate_spun(scene, theta).
scene::GemScene loop_scene(float theta);

struct Frame {
  scene::GemScene scene;
  gem::GemMesh mesh;
};

// One frame of the construction film: stage 1 "lathe", 2 "array", 3
// "knobs", 4 "material", 5 "hero" (any other number is stage 2) at
// normalised time t. Starts from the default geometry knobs and the tyre
// studio, never the caller's record.
std::variant<Frame, std::string> build_frame(uint32_t stage, float t);

// The construction stage's record alone (no mesh), for callers that build
// the mesh themselves; and the op-space spin of stage 5 at t.
scene::GemScene stage_scene(uint32_t stage, float t);
float hero_spin(float t);

}  // namespace morvane::tire
