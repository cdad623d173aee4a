// The mark film's frame decisions: reframing for the picture's shape and
// the skip of an empty frame.
#include "cli/subject_jobs.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <sstream>

#include "util/log.h"

namespace morvane::cli {
namespace {

TEST(MarkFilmFrame, ReframesForTheAspectAndKeepsTheMesh) {
  auto built = mark::build_frame("tire", 0.5f);
  ASSERT_TRUE(std::holds_alternative<mark::Frame>(built));
  const mark::Frame& f = std::get<mark::Frame>(built);
  const float k = std::tan(f.scene.camera.fov_y / 2.0f);
  const struct {
    uint32_t w, h;
    float distance;
  } cases[] = {
      {1000, 1000, 2.45f / k},          // square: the height limits
      {2000, 1000, 2.45f / k},          // wide: still the height
      {500, 1000, 2.45f / (0.5f * k)},  // tall: the width limits
      {0, 1000, f.scene.camera.distance},
      {1000, 0, f.scene.camera.distance},
  };
  for (const auto& c : cases) {
    const offscreen::FilmFrame out = mark_film_frame(f, 3, c.w, c.h);
    EXPECT_FALSE(out.skip);
    EXPECT_EQ(out.mesh, &f.mesh);
    EXPECT_NEAR(out.scene.camera.distance, c.distance, 1e-4f) << c.w << "x" << c.h;
    EXPECT_EQ(out.scene.focus, out.scene.camera.distance);
  }
}

TEST(MarkFilmFrame, AnEmptyFrameIsSkippedWithAWarning) {
  std::ostringstream text;
  auto logger = log::get("morvane::offscreen");
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
  sink->set_pattern("%l %v");
  logger->sinks().push_back(sink);
  mark::Frame empty{mark::theme("tire").scene, {}};
  const offscreen::FilmFrame out = mark_film_frame(empty, 7, 100, 100);
  logger->sinks().pop_back();
  EXPECT_TRUE(out.skip);
  EXPECT_EQ(text.str(), "warning mark build: frame 7 is empty, skipped\n");
}

}  // namespace
}  // namespace morvane::cli
