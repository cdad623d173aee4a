/*
 * Keeps draft mode as process state in the environment. enable sets kDraftVar, and active reads it
 * or kFastVar, so every later check in the process agrees. clamped and apply cap samples at 64 and
 * halve each side, never going below 16 pixels. fast_clamp does the same sort of cut but only when
 * kFastVar is set, and it logs under the main logger. tier_from_argv and clay_on read the quality
 * and clay switches straight from the arguments.
 */
#include "cli/draft.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/log.h"

namespace morvane::draft {
namespace {

auto logger() { return log::get("morvane::draft"); }

}  // namespace

std::optional<std::string> enable() {
  // The overwrite flag 1 replaces any value already set. On failure the errno text is returned.
  if (::setenv(kDraftVar, "1", 1) != 0)
    return std::string("cannot set ") + kDraftVar + ": " + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> init(const cli::Args& args) {
  if (cli::has_flag(args, "--draft")) {
    if (auto err = enable()) return err;
  }
  if (active())
    logger()->warn("DRAFT MODE: spp capped at 64, resolution halved, volumes go march. Validate, never ship.");
  return std::nullopt;
}

bool active() { return cli::env_switch(kDraftVar) || cli::env_switch(kFastVar); }

Budget clamped(Budget b) {
  // For example, 1280 becomes 640 and 33 becomes 16, because 33 / 2 = 16 is not above 16; no side
  // ever drops below 16.
  auto half = [](uint32_t v) { return v / 2 > 16 ? v / 2 : 16u; };
  return Budget{b.spp < 64 ? b.spp : 64u, half(b.width), half(b.height)};
}

Budget apply(Budget b) {
  if (!active()) return b;
  Budget c = clamped(b);
  logger()->warn("DRAFT: {} spp at {}x{}", c.spp, c.width, c.height);
  return c;
}

// A missing word after --quality, or any word but "preview" or "final", gives the draft tier.
Tier tier_from_argv(const cli::Args& args) {
  auto at = cli::find_flag(args, "--quality");
  if (!at) return kDraftTier;
  const std::string* word = cli::positional(args, *at, 1);
  if (word && *word == "preview") return kPreviewTier;
  if (word && *word == "final") return kFinalTier;
  return kDraftTier;
}

bool clay_on(const cli::Args& args) { return cli::has_flag(args, "--clay"); }

Budget fast_clamp(Budget b) {
  if (!cli::env_switch(kFastVar)) return b;
  // For example, 34 becomes 17 and any side up to 33 becomes 16; samples are capped at 64 as in
  // clamped.
  auto half = [](uint32_t v) { return v > 33 ? v / 2 : 16u; };
  Budget c{b.spp < 64 ? b.spp : 64u, half(b.width), half(b.height)};
  log::get("morvane::main")->warn("FAST PREVIEW: {} spp at {}x{} — do not ship", c.spp, c.width, c.height);
  return c;
}

}  // namespace morvane::draft
