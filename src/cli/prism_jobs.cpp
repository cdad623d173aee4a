// The optical bench's stills: the spectral prism picture on the wall
// (--render) and on the dark floor (--darkside), and the photon caustic
// alone (--caustic).
#include <limits>

#include "cli/jobs.h"
#include "prism/harness.h"
#include "prism/still.h"
#include "util/log.h"

namespace morvane::cli {
namespace {

// The most photons one caustic render fires: at a few million photons a
// second this is already days of work, and the count stays far from where
// the dispatch seeds would repeat.
constexpr uint64_t kMaxCausticPhotons = 1000000000000ull;

}  // namespace

uint64_t caustic_photons(const std::string* millions_text) {
  uint64_t millions = 20;
  if (millions_text)
    if (auto m = parse_u64(*millions_text)) millions = *m;
  const uint64_t photons =
      millions > std::numeric_limits<uint64_t>::max() / 1000000 ? std::numeric_limits<uint64_t>::max() : millions * 1000000;
  if (photons > kMaxCausticPhotons) {
    log::get("morvane::prism")
        ->warn("{}M photons asked for; firing the most a caustic render takes, {}M", millions,
               kMaxCausticPhotons / 1000000);
    return kMaxCausticPhotons;
  }
  return photons;
}

JobEnd job_render(const Args& args, std::size_t at) {
  prism::StillRequest r;
  r.scene = harness::headless_scene();
  r.out = text_at(args, at, 1, "out.png");
  r.spp = u32_at(args, at, 2, 256);
  r.width = u32_at(args, at, 3, 1280);
  r.height = u32_at(args, at, 4, 800);
  r.dark = false;
  r.photons = prism::still_photon_budget(false);
  if (auto e = prism::render_to_png(std::move(r))) return fatal(*e);
  return done();
}

JobEnd job_darkside(const Args& args, std::size_t at) {
  prism::StillRequest r;
  r.scene = harness::darkside_scene(positional(args, at, 5), positional(args, at, 6));
  r.out = text_at(args, at, 1, "darkside.png");
  r.spp = u32_at(args, at, 2, 1024);
  r.width = 1536;
  r.height = 1024;
  if (auto size = parse_size(positional(args, at, 3), positional(args, at, 4))) {
    r.width = size->first;
    r.height = size->second;
  }
  r.dark = true;
  r.photons = prism::still_photon_budget(true);
  if (auto e = prism::render_to_png(std::move(r))) return fatal(*e);
  return done();
}

JobEnd job_caustic(const Args& args, std::size_t at) {
  const std::string out = text_at(args, at, 1, "caustic.png");
  const uint64_t photons = caustic_photons(positional(args, at, 2));
  const uint32_t width = u32_at(args, at, 3, 800);
  const uint32_t height = u32_at(args, at, 4, 600);
  if (auto e = prism::render_caustic_png(harness::headless_scene(), out, photons, width, height)) return fatal(*e);
  return done();
}

}  // namespace morvane::cli
