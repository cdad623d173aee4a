// A small rigged GLB for the rig reader's tests: two joints and a skinned
// quad, plus two clips.
#pragma once

#include <string>

#include "gltf/glb_builder.h"

namespace morvane::testing {

// Nodes: 0 "root" (joint at the origin, child 1), 1 "tip" (joint at
// (0, 1, 0)), 2 "body" (mesh 0, skin 0). The quad's bottom corners (0, 0, 0)
// and (1, 0, 0) follow the root, its top corners (0, 2, 0) and (1, 2, 0) the
// tip. Clips: "bend" turns the tip 90 degrees about +Z over 1 s (keys 0 and
// 1); "lift" moves the root up by 1 over 2 s (keys 0, 1, 2).
// Accessors: 0 POSITION, 1 JOINTS_0, 2 WEIGHTS_0, 3 indices, 4 inverse bind
// matrices, 5 bend times, 6 bend rotations, 7 lift times, 8 lift
// translations.
inline GlbBuilder two_bone_rig() {
  GlbBuilder b(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,2]}],)"
               R"("nodes":[{"name":"root","children":[1]},{"name":"tip","translation":[0,1,0]},)"
               R"({"name":"body","mesh":0,"skin":0}],)"
               R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,"WEIGHTS_0":2},"indices":3,"material":0}]}],)"
               R"("materials":[{"name":"skin","pbrMetallicRoughness":{"baseColorFactor":[0.9,0.7,0.6,1]}}],)"
               R"("skins":[{"joints":[0,1],"inverseBindMatrices":4}],)"
               R"("animations":[{"name":"bend","channels":[{"sampler":0,"target":{"node":1,"path":"rotation"}}],)"
               R"("samplers":[{"input":5,"output":6}]},)"
               R"({"name":"lift","channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}],)"
               R"("samplers":[{"input":7,"output":8,"interpolation":"LINEAR"}]}]})");
  b.floats({0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 2, 0}, 3);
  b.u16s({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 4);
  b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 4);
  b.u16s({0, 1, 2, 2, 1, 3});
  b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
            1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
           16);
  b.floats({0, 1}, 1);
  const float h = 0.70710677f;
  b.floats({0, 0, 0, 1, 0, 0, h, h}, 4);
  b.floats({0, 1, 2}, 1);
  b.floats({0, 0, 0, 0, 0.5f, 0, 0, 1, 0}, 3);
  return b;
}

}  // namespace morvane::testing
