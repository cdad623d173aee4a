#include "view/controls.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "util/num.h"
#include "util/parse.h"

namespace morvane::view {

double view_side(std::optional<std::string_view> text) {
  double v = kDefaultViewSide;
  if (text) {
    if (auto parsed = parse::f64(*text); parsed && std::isfinite(*parsed)) v = *parsed;
  }
  return std::clamp(v, 1.0, kMaxViewSide);
}

TraceSize trace_size(uint32_t w, uint32_t h) {
  w = std::max(w, 1u);
  h = std::max(h, 1u);
  const double scale = std::min(900.0 / std::max(w, h), 1.0);
  const auto side = [&](uint32_t s) {
    return std::max(num::saturate_cast<uint32_t>(std::floor(s * scale)), 64u);
  };
  return TraceSize{side(w), side(h)};
}

std::string title_text(const TitleFacts& f) {
  const std::string state = f.playing ? fmt::format("▶ playing {}%", f.t * 100.0f) : std::string("❚❚ paused");
  std::string camera;
  if (f.camera) {
    const scene::Camera& c = *f.camera;
    camera = fmt::format(" · d {:.2f} · yaw {:.3f} · pitch {:.3f} · fov {}° · tgt {:.2f},{:.2f},{:.2f}", c.distance,
                         c.yaw, c.pitch, c.fov_y * 57.29578f, c.target.x, c.target.y, c.target.z);
  }
  return fmt::format(
      "morvane — {} · {}{} · {} spp · {}{}  [SPACE play/pause · C clay · P snapshot · drag orbit · "
      "shift/middle-drag pan · scroll or pinch zoom · R reload/reset · G quality]",
      f.name, state, f.clay ? " · CLAY" : "", f.spp, f.good ? "good" : "fast", camera);
}

void orbit(scene::Camera& c, float dx, float dy) {
  c.yaw += 0.005f * dx;
  c.pitch = num::clamp(c.pitch + 0.005f * dy, -1.4f, 1.4f);
}

void pan(scene::Camera& c, float dx, float dy) {
  const float k = c.distance * 0.0016f;
  const float rx = std::sin(c.yaw), rz = -std::cos(c.yaw);
  c.target.x += -rx * dx * k;
  c.target.z += -rz * dx * k;
  c.target.y += dy * k;
}

void zoom(scene::Camera& c, float delta) {
  const float d = num::clamp(delta, -0.33f, 0.33f);
  c.distance = num::clamp(c.distance * (1.0f - d), 0.15f, 120.0f);
}

std::optional<std::string> refuse_snapshot_path(const std::string& path) {
  if (path.size() < 5 || !path.ends_with(".png")) return "snapshot path must end in .png: " + path;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return "snapshot path is not a regular file: " + path;
  return std::nullopt;
}

std::string key_snapshot_path(int64_t unix_seconds) {
  return fmt::format("renders/view-{}.png", std::max<int64_t>(unix_seconds, 0));
}

}  // namespace morvane::view
