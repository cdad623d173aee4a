// The special renderers with shaders of their own: the cloud still and the
// particle burst's still and frame sequence.
#include "burst/burst.h"
#include "cli/jobs.h"
#include "cloud/cloud.h"
#include "offscreen/draft.h"
#include "util/log.h"

namespace morvane::cli {
namespace {

// A mode text whose first character is "p" selects the path tracer (512
// spp by default); anything else, or nothing, the march (16 spp).
cloud::Request cloud_request(const Args& args, std::size_t at) {
  cloud::Request r;
  r.out = text_at(args, at, 1, "cloud.png");
  const std::string* mode = positional(args, at, 2);
  r.mode = mode && !mode->empty() && mode->front() == 'p' ? cloud::Mode::Path : cloud::Mode::March;
  r.spp = u32_at(args, at, 3, r.mode == cloud::Mode::Path ? 512 : 16);
  if (auto size = parse_size(positional(args, at, 4), positional(args, at, 5))) {
    r.width = size->first;
    r.height = size->second;
  }
  return r;
}

// Draft mode marches instead of path tracing, and clamps samples and size.
cloud::Request draft_cloud_request(cloud::Request r) {
  if (!draft::active()) return r;
  if (r.mode == cloud::Mode::Path) {
    log::get("morvane::draft")->warn("DRAFT: cloud transport path -> march (ground truth needs a non-draft run)");
    r.mode = cloud::Mode::March;
  }
  const draft::Budget b = draft::apply({r.spp, r.width, r.height});
  r.spp = b.spp;
  r.width = b.width;
  r.height = b.height;
  return r;
}

}  // namespace

JobEnd job_cloud(const Args& args, std::size_t at) {
  if (auto e = cloud::render_cloud_to_png(draft_cloud_request(cloud_request(args, at)))) return fatal(*e);
  return done();
}

// About forty times the default: the software GPU takes minutes per frame
// there already, and a count near 2^32 ran for minutes with nothing to show.
uint32_t burst_particles(const std::string* text) {
  const uint32_t asked = text ? parse_u32(*text).value_or(kDefaultBurstParticles) : kDefaultBurstParticles;
  if (asked <= kMaxBurstParticles) return asked;
  log::get("morvane::burst")
      ->warn("{} particles asked for; rendering the most a burst takes, {}", asked, kMaxBurstParticles);
  return kMaxBurstParticles;
}

JobEnd job_burst(const Args& args, std::size_t at) {
  const std::string out = text_at(args, at, 1, "renders/burst.png");
  const uint32_t count = burst_particles(positional(args, at, 2));
  const uint32_t width = u32_at(args, at, 3, 720);
  const uint32_t height = u32_at(args, at, 4, 1280);
  const uint32_t seed = u32_at(args, at, 5, 7);
  const float t = static_cast<float>(real_at(args, at, 6, 3.5));
  if (auto e = burst::render_burst_to_png(out, count, width, height, seed, t)) return fatal(*e);
  return done();
}

JobEnd job_burstanim(const Args& args, std::size_t at) {
  const std::string dir = text_at(args, at, 1, "renders/burst-frames");
  const uint32_t frames = u32_at(args, at, 2, 150);
  const uint32_t count = burst_particles(positional(args, at, 3));
  const uint32_t width = u32_at(args, at, 4, 720);
  const uint32_t height = u32_at(args, at, 5, 1280);
  const uint32_t seed = u32_at(args, at, 6, 7);
  if (auto e = burst::render_burst_anim(dir, frames, count, width, height, seed)) return fatal(*e);
  return done();
}

}  // namespace morvane::cli
