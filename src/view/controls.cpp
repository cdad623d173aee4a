/*
 * Holds the viewport's pure rules: it reads a window side from environment text, sizes the traced
 * image, builds the title line, edits a camera in place for orbit, pan and zoom, and checks paths
 * named over the socket against the working folder. Both path refusals go through outside_folder,
 * and the snapshot one adds its extension and file-kind tests on top. No function here keeps state
 * between calls.
 */
#include "view/controls.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "util/files.h"
#include "util/num.h"
#include "util/parse.h"

namespace morvane::view {

double view_side(std::optional<std::string_view> text) {
  double v = kDefaultViewSide;
  if (text) {
    // A non-finite parse such as "inf" keeps the default rather than clamping to the maximum.
    if (auto parsed = parse::f64(*text); parsed && std::isfinite(*parsed)) v = *parsed;
  }
  return std::clamp(v, 1.0, kMaxViewSide);
}

TraceSize trace_size(uint32_t w, uint32_t h) {
  w = std::max(w, 1u);
  h = std::max(h, 1u);
  // The scale only shrinks: 1800x1200 gives 0.5 and so 900x600, while 400x300 keeps 1.0.
  const double scale = std::min(900.0 / std::max(w, h), 1.0);
  const auto side = [&](uint32_t s) {
    // The 64 floor applies after scaling, so 100x3000 becomes 30 and is raised to 64, giving
    // 64x900.
    return std::max(num::saturate_cast<uint32_t>(std::floor(s * scale)), 64u);
  };
  return TraceSize{side(w), side(h)};
}

std::string title_text(const TitleFacts& f) {
  const std::string state = f.playing ? fmt::format("▶ playing {}%", f.t * 100.0f) : std::string("❚❚ paused");
  std::string camera;
  if (f.camera) {
    const scene::Camera& c = *f.camera;
    // 57.29578 converts the radian field of view to degrees for display.
    camera = fmt::format(" · d {:.2f} · yaw {:.3f} · pitch {:.3f} · fov {}° · tgt {:.2f},{:.2f},{:.2f}", c.distance,
                         c.yaw, c.pitch, c.fov_y * 57.29578f, c.target.x, c.target.y, c.target.z);
  }
  return fmt::format(
      "morvane — {} · {}{}{} · {} spp · {}{}  [SPACE play/pause · C clay · P snapshot · drag orbit · "
      "shift/middle-drag pan · scroll or pinch zoom · R reload/reset · G quality]",
      f.name, state, f.clay ? " · CLAY" : "", f.denoised ? " · DENOISED" : "", f.spp, f.good ? "good" : "fast",
      camera);
}

void orbit(scene::Camera& c, float dx, float dy) {
  c.yaw += 0.005f * dx;
  // At 0.005 rad per pixel, a 100-pixel vertical drag turns pitch by 0.5, kept within ±1.4.
  c.pitch = num::clamp(c.pitch + 0.005f * dy, -1.4f, 1.4f);
}

void pan(scene::Camera& c, float dx, float dy) {
  // The step grows with distance, so a far camera pans further per pixel: distance 10 moves 0.016
  // per pixel.
  const float k = c.distance * 0.0016f;
  const float rx = std::sin(c.yaw), rz = -std::cos(c.yaw);
  c.target.x += -rx * dx * k;
  c.target.z += -rz * dx * k;
  c.target.y += dy * k;
}

void zoom(scene::Camera& c, float delta) {
  const float d = num::clamp(delta, -0.33f, 0.33f);
  // At 0.1 per wheel line, one line scales distance by 0.9; a clamped event changes it by at most
  // 33%.
  c.distance = num::clamp(c.distance * (1.0f - d), 0.15f, 120.0f);
}

std::optional<std::string> outside_folder(const std::string& path, const std::filesystem::path& folder,
                                          bool follow_name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(folder, ec);
  if (ec) return fmt::format("the working folder {} cannot be resolved: {}", folder.string(), ec.message());
  const fs::path given = fs::path(path).is_absolute() ? fs::path(path) : folder / path;
  // The existing part of the path with its links resolved: a link inside
  // the folder that points out of it leads out of it.
  fs::path where = follow_name ? fs::weakly_canonical(given, ec)
                               : fs::weakly_canonical(given.parent_path(), ec) / given.filename();
  if (ec) return fmt::format("{} cannot be resolved: {}", path, ec.message());
  const fs::path rel = where.lexically_relative(root);
  // An empty relative path means the two paths share no root; a leading ".." means the path climbs
  // out of it.
  if (rel.empty() || *rel.begin() == "..")
    return fmt::format("{} is outside the viewport's working folder {}", path, root.string());
  return std::nullopt;
}

std::optional<std::string> refuse_snapshot_path(const std::string& path, const std::filesystem::path& working) {
  // A length under 5 refuses a bare ".png" with no name before it.
  if (path.size() < 5 || !path.ends_with(".png")) return "snapshot path must end in .png: " + path;
  if (auto outside = outside_folder(path, working, false)) return "snapshot: " + *outside;
  // The unresolved name is passed on, so the file-kind test sees whatever sits at that name
  // itself.
  const std::filesystem::path given = std::filesystem::path(path).is_absolute() ? std::filesystem::path(path) : working / path;
  if (auto refused = files::replaceable(given))
    return fmt::format("snapshot path is not a regular file: {} ({})", path, *refused);
  return std::nullopt;
}

std::optional<std::string> refuse_open_path(const std::string& path, const std::filesystem::path& working) {
  if (auto outside = outside_folder(path, working, true)) return "open: " + *outside;
  return std::nullopt;
}

std::string key_snapshot_path(int64_t unix_seconds) {
  return fmt::format("renders/view-{}.png", std::max<int64_t>(unix_seconds, 0));
}

}  // namespace morvane::view
