// The optical bench's stills: the spectral prism picture (photon pass,
// camera pass and its own post-process) and the photon caustic alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/image.h"
#include "prism/harness.h"

namespace morvane::prism {

// Photons fired per dispatch, and how often the caustic render waits for
// the device and reports.
inline constexpr uint32_t kPhotonChunk = 1000000;
inline constexpr uint64_t kPhotonReportEvery = 4000000;

// The spectral still's fixed photon budget: the grid and count of the
// darkside floor, and of the wall.
struct PhotonBudget {
  uint32_t res_u = 512;
  uint32_t res_v = 512;
  uint64_t photons = 60000000;
};
PhotonBudget still_photon_budget(bool dark);

struct StillRequest {
  harness::Scene scene;
  std::string out;
  uint32_t spp = 256;
  uint32_t width = 1280;
  uint32_t height = 800;
  bool dark = false;
  PhotonBudget photons = still_photon_budget(false);
};

// Draft mode's clamp (logged), the photon pass, spp one-sample camera
// dispatches, the post-process, then the PNG. An error text on failure.
std::optional<std::string> render_to_png(StillRequest request);

// The photon caustic alone at `path`, the image size being the caustic
// grid. Warns when no photon reached the wall. An error text on failure.
std::optional<std::string> render_caustic_png(const harness::Scene& scene, const std::string& path, uint64_t photons,
                                              uint32_t width, uint32_t height);

// The still's post-process of linear RGB (width x height x 3): the bloom
// when `bloom` > 0, the dark grade, the tone curve and gamma.
image::Image develop(std::span<const float> rgb, uint32_t width, uint32_t height, float bloom, bool dark);

// The caustic as an image: each channel over the peak x 4, filmic curve,
// gamma; rows flipped so the wall's last texel row is the first row.
image::Image caustic_image(std::span<const float> caustic, uint32_t width, uint32_t height, float peak);

// The largest value, at least 1e-6 (NaN ignored).
float caustic_peak(std::span<const float> caustic);

}  // namespace morvane::prism
