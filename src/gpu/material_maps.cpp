/*
 * Holds the table of the eight embedded material maps. Each entry pairs a label, the tracer
 * binding it is uploaded to, whether it is a colour map, and the PNG bytes its embedded function
 * returns.
 */
#include "gpu/material_maps.h"

#include <array>

namespace morvane::embedded {
std::span<const unsigned char> map_cc_albedo();
std::span<const unsigned char> map_cc_rough();
std::span<const unsigned char> map_rock_alb();
std::span<const unsigned char> map_rock_rgh();
std::span<const unsigned char> map_rock_nrm();
std::span<const unsigned char> map_met_alb();
std::span<const unsigned char> map_met_rgh();
std::span<const unsigned char> map_met_nrm();
}  // namespace morvane::embedded

namespace morvane::gpu {

std::span<const MaterialMap> material_maps() {
  // Built once on the first call; the returned span points into this static array for the rest of
  // the run. Bindings 10 to 12 do not appear here.
  static const std::array<MaterialMap, 8> maps = {{
      {"cc-albedo", 8, true, embedded::map_cc_albedo()},
      {"cc-rough", 9, false, embedded::map_cc_rough()},
      {"rock-alb", 13, true, embedded::map_rock_alb()},
      {"rock-rgh", 14, false, embedded::map_rock_rgh()},
      {"rock-nrm", 15, false, embedded::map_rock_nrm()},
      {"met-alb", 16, true, embedded::map_met_alb()},
      {"met-rgh", 17, false, embedded::map_met_rgh()},
      {"met-nrm", 18, false, embedded::map_met_nrm()},
  }};
  return maps;
}

}  // namespace morvane::gpu
