// The viewport's state and its frame step, driven by view::run.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gpu/gem_mesh.h"
#include "gpu/gem_tracer.h"
#include "gpu/guided_filter.h"
#include "gltf/rig_import.h"
#include "output/image.h"
#include "scene/knob_walk.h"
#include "view/socket.h"
#include "window/window.h"

namespace morvane::view {

using Clock = std::chrono::steady_clock;

// What an image on screen was made from, so a snapshot can be graded and
// stamped exactly like it.
struct Shown {
  scene::GemScene scene;
  bool playing = false;
  bool clay = false;
  bool denoised = false;  // through the guided denoiser
  float t = 0;
  uint64_t run = 0;  // the run of the tracer's sums it was made from
};

struct ViewApp {
  std::unique_ptr<window::Window> window;
  std::shared_ptr<CmdChannel> commands;
  std::optional<std::string> scene_path;
  std::optional<std::string> ops_path;
  std::optional<std::filesystem::file_time_type> scene_mtime, ops_mtime;
  bool ops_tried = false;
  std::optional<scene::LoadedScene> loaded;  // as read from the file, then edited by the mouse
  float geometry_time = 0;
  std::optional<gem::GemMesh> mesh;
  bool fixed_mesh = false;  // the subject was given, not grown from the scene
  // The rig viewer: the subject is this rig posed by one clip at t; the
  // scene's recipe then plays no part.
  std::shared_ptr<const rig_import::Rigged> rig;
  std::size_t clip = 0;
  std::optional<float> posed_t;  // the time of the last pose attempt
  std::string pose_error;        // the last pose failure, logged once
  std::optional<image::Image> decal;
  std::optional<gpu::GemTracer> tracer;
  std::optional<uint64_t> geometry_key;
  uint64_t trace_key = 0;
  // Counts the times the tracer's sums started over. A run can climb back
  // to the sample count on screen before the next refresh is due, so the
  // count alone does not tell whether the screen is current.
  uint64_t run = 0;
  float t = 0;
  uint32_t last_presented_spp = 0;
  bool playing = false, hold = false, clay = false, good = false;
  // Shows the converging image through the guided denoiser; the tracer
  // then also sums its guides. The filter is made on first use.
  bool denoised = false;
  std::optional<gpu::GuidedFilter> filter;
  double denoise_seconds = 0;  // the filter's last run
  bool dragging = false, panning = false, shift = false;
  std::optional<std::pair<double, double>> cursor;
  Clock::time_point play_start = Clock::now();
  Clock::time_point last_present{};
  std::optional<Shown> shown;
  bool quit = false;
  // The first GPU failure ends the run with this text.
  std::string fatal;
  // Seconds one sample per pixel took, as last measured across a frame;
  // it sizes the next batch so that requests and input wait at most about
  // one refresh on a slow device.
  double sample_seconds = 0;
  Clock::time_point frame_start{};
  uint32_t frame_samples = 0;
  // Set by a frame that had nothing left to do: the loop may sleep.
  bool idle = false;
};

// Loads a scene file (the path is watched even when it fails); whether it
// loaded.
bool load_scene(ViewApp& app, const std::string& path);
void handle_event(ViewApp& app, const window::Event& event);
void frame(ViewApp& app);
// Saves what the window shows; the samples per pixel, or the error text.
std::variant<uint32_t, std::string> save_snapshot(ViewApp& app, const std::string& path);
// Runs one socket request; the reply line (without its line feed).
std::string execute(ViewApp& app, const json::Value& request);

}  // namespace morvane::view
