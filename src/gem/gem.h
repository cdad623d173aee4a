// The rough-gem generator: a faceted crystal grown from a seed. A
// superellipsoid body is flattened by cuts around the crystal's octahedral
// directions, seated on a flat base, dented by scoops, etched with
// triangular pits, banded with growth lines and frosted, then stood on the
// floor. The default studio subject and the body of the `Rough` op.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "gem/tri_mesh.h"
#include "scene/gem_scene.h"

namespace morvane::gem {

struct Stone {
  TriMesh mesh;  // the icosphere's triangles, all material 0, with smooth normals
  // Per vertex: 0 natural surface, 1 ... cuts the cuts, cuts + 1 ...
  // cuts + scoops the scoops, cuts + scoops + 1 the base facet.
  std::vector<uint32_t> facets;
  // What the seed decided: the noise seed, the crystal frame's angles, each
  // cut's direction (world frame) and how many etch pits took.
  uint32_t noise_seed = 0;
  float yaw = 0;
  float tilt = 0;
  std::vector<glm::vec3> cut_dirs;
  uint32_t trigons = 0;
};

// Grows the stone of `params` (seed, subdivision, shape and surface knobs,
// height and spin). Pure: the same params give bit-identical arrays. All
// randomness comes from one PCG stream seeded with params.seed, drawn in a
// fixed order. The stone is params.height tall, centred on the Y axis,
// 0.005 above y = 0; bounds leave out the lift and the spin.
Stone generate(const scene::Params& params);

}  // namespace morvane::gem
