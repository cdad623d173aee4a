// The material library: ten named looks of the mesh tracer, each shown on
// a preview ball (a level-5 icosphere of radius 0.95) in the carabiner
// studio. A look is a built-in material id, or the spectral dielectric
// with one of the glass presets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gpu/gem_mesh.h"
#include "scene/gem_scene.h"

namespace morvane::matlib {

struct Material {
  std::string_view name;
  std::string_view description;
  uint32_t id;                // mesh material id
  std::string_view glass;     // glass preset for the dielectric (id 0), else empty
};

inline constexpr std::array<Material, 10> kLibrary{{
    {"anodized-blue", "brushed I-beam anodized aluminium \u2014 a tinted conductor under a clear oxide coat", 14, ""},
    {"anodized-black", "black anodized aluminium \u2014 the screw-lock gate", 15, ""},
    {"steel", "polished steel \u2014 bright neutral metal", 3, ""},
    {"gold", "polished yellow gold \u2014 heavy-chroma metallic F0", 6, ""},
    {"rope", "braided kernmantle nylon \u2014 diagonal weave + flecks", 16, ""},
    {"diamond", "spectral diamond \u2014 real Sellmeier dispersion (fire)", 0, "diamond"},
    {"emerald", "emerald \u2014 beryl dielectric + Beer-Lambert green absorption", 0, "emerald"},
    {"sapphire", "blue sapphire \u2014 coated dielectric, deep body + facet glint", 5, ""},
    {"velvet", "black velvet \u2014 near-black lambertian", 4, ""},
    {"concrete", "scanned chipped concrete \u2014 GGX + NEE over the softboxes", 7, ""},
}};

// The library material of exactly this name.
std::optional<Material> find(std::string_view name);

// "unknown material '{name}'. available:" and one line per material: two
// spaces, the name, " \u00b7 " and the description; every line ends in a
// newline.
std::string unknown_material_text(std::string_view name);

// The carabiner studio set up for the material (the glass preset and the
// emerald's green absorption for the dielectrics).
scene::GemScene preview_scene(const Material& m);

// The preview ball wearing the material: texture u around the vertical
// axis, v the arc length from the top (the rope's weave runs on them).
std::variant<gem::GemMesh, std::string> preview_ball(const Material& m);

}  // namespace morvane::matlib
