// Draft mode, quality tiers and the clay switch: trading quality for speed
// without editing scene files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace morvane::draft {

inline constexpr const char* kDraftVar = "MORVANE_DRAFT";
inline constexpr const char* kFastVar = "MORVANE_FAST";


// MORVANE_DRAFT or MORVANE_FAST is exactly "1"; read at each call.
bool active();

// Turns draft mode on for the rest of the process (the draft tier does).
std::optional<std::string> enable();

// When draft mode is on, the start-up warning (logged once, at start-up).
void warn_if_active();

struct Budget {
  uint32_t spp = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Budget&) const = default;
};

// The draft clamp: spp at most 64, each side halved but at least 16.
// Pure; `apply` also logs the "DRAFT: ..." warning.
Budget clamped(Budget b);
// Applies the clamp and logs when draft mode is active; else unchanged.
Budget apply(Budget b);

struct Tier {
  std::string_view name;
  uint32_t spp;
  uint32_t width;
  uint32_t height;
  bool operator==(const Tier&) const = default;
};

inline constexpr Tier kDraftTier{"draft", 64, 1920, 1080};
inline constexpr Tier kPreviewTier{"preview", 220, 1280, 720};
inline constexpr Tier kFinalTier{"final", 900, 1920, 1080};

// MORVANE_FAST's clamp of the hero studio commands: spp at most 64, each
// side halved when above 33, else 16; logs "FAST PREVIEW: ...". Unchanged
// unless MORVANE_FAST is exactly "1".
Budget fast_clamp(Budget b);

}  // namespace morvane::draft
