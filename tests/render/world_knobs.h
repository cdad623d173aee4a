// `.scene` lines shared by the render tests.
#pragma once

#include <string>

namespace morvane::testing {

// Lines that put the blank recipe's studio into the black world: no
// softboxes, no tent, no backdrop glow, no floor.
inline std::string black_world() {
  std::string text = "env_tint.x=0\nenv_tint.y=0\nenv_tint.z=0\n";
  text += "back_lo.x=0\nback_lo.y=0\nback_lo.z=0\nback_hi.x=0\nback_hi.y=0\nback_hi.z=0\n";
  text += "floor_on=false\n";
  for (int i = 0; i < 4; ++i)
    for (const char* c : {"x", "y", "z"}) text += "light" + std::to_string(i) + ".radiance." + c + "=0\n";
  return text;
}

}  // namespace morvane::testing
