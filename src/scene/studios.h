// The studio worlds the recipes and studio commands start from. Each is
// the default record with the changes its subject needs. The fixed ones are
// pure; the slab studio, the paper set and the hero studio read their
// overrides from the environment on every call.
#pragma once

#include <cstdint>
#include <string_view>

#include "scene/gem_scene.h"

namespace morvane::scene {

// The gem family: defaults plus the stone overrides of each recipe.
GemScene blank_scene();    // N-BK7 cube on a lighter floor
GemScene gem_scene();      // seed 31 under a teal backdrop glow
GemScene petrol_scene();   // the gem scene pulled back, with faint striation
GemScene emerald_scene();  // emerald glass with green absorption, black void

// The tyre studio; also the record of op-graph models and the mark's
// "tire" theme.
GemScene tire_scene();
// The carabiner studio (the sweep module's subject).
GemScene sweep_scene();
GemScene can_scene();
GemScene jelly_scene();
GemScene avatar_scene();

struct MarkTheme {
  GemScene scene;
  uint32_t material = 21;  // the mark mesh's material in this theme
};

// "can", "jelly", "ink", "tire", "default" or "" (the tyre theme); any other
// name falls back to the tyre theme with a warning.
MarkTheme mark_theme(std::string_view name);

// The eye of the orbit camera: target + distance * (cos yaw cos pitch,
// sin pitch, sin yaw cos pitch).
Vec3 camera_eye(const Camera& camera);
// Distance from the camera's eye to a point (the studios focus this way).
float focus_on(const Camera& camera, Vec3 point);

// The slab studio, tuned by SLAB_*, CONCRETE_*, SET_*, SUN_* and the short
// studio names (KEY, RIM, TOP, EXPOSURE, ...).
GemScene slab_scene();
// The paper set of the `--set` command, tuned by the same family of names
// with its own defaults.
GemScene set_scene();

// The hero studio for an imported model, tuned by HERO_TARGET,
// HERO_APERTURE and the HERO_HANGAR variant.
GemScene hero_scene(float yaw_deg, float pitch_deg, float distance);

// The hero studio's key, fill and back lights (0 to 2, all aimed at the
// origin) turned half about +Y through the origin, for a model whose front
// faces -Z: they then light its front as they light the front of a glTF
// asset, which faces +Z. The camera and the top light keep their places.
void turn_hero_lights_to_minus_z(GemScene& s);
// The warm paper world of documents that place GLB models.
GemScene hero_battleground(float floor_y);

}  // namespace morvane::scene
