#include "offscreen/draft.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/env.h"
#include "util/log.h"

namespace morvane::draft {
namespace {

auto logger() { return log::get("morvane::draft"); }

// Half a side, never below 16 (so sides of 33 or less become 16).
uint32_t half_side(uint32_t v) { return v / 2 > 16 ? v / 2 : 16u; }
uint32_t capped_spp(uint32_t spp) { return spp < 64 ? spp : 64u; }

}  // namespace

std::optional<std::string> enable() {
  if (::setenv(kDraftVar, "1", 1) != 0)
    return std::string("cannot set ") + kDraftVar + ": " + std::strerror(errno);
  return std::nullopt;
}

void warn_if_active() {
  if (active())
    logger()->warn("DRAFT MODE: spp capped at 64, resolution halved, volumes go march. Validate, never ship.");
}

bool active() { return env::on(kDraftVar) || env::on(kFastVar); }

Budget clamped(Budget b) {
  return Budget{capped_spp(b.spp), half_side(b.width), half_side(b.height)};
}

Budget apply(Budget b) {
  if (!active()) return b;
  Budget c = clamped(b);
  logger()->warn("DRAFT: {} spp at {}x{}", c.spp, c.width, c.height);
  return c;
}

Budget fast_clamp(Budget b) {
  if (!env::on(kFastVar)) return b;
  // The same numbers as the draft clamp; only the switch and the warning differ.
  Budget c = clamped(b);
  log::get("morvane::main")->warn("FAST PREVIEW: {} spp at {}x{} — do not ship", c.spp, c.width, c.height);
  return c;
}

}  // namespace morvane::draft
