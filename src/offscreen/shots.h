// The renderers of JSON scene documents: one shot as colour frames, one
// shot as frames with alpha, and the whole reel of every shot encoded to
// H.264. They share the film machinery (frames.h, frame_tracer.h, pace.h):
// one device, one tracer and the tyre decal for the whole job, frames
// named and salted alike, written through temporary files.
//
// Results: the number of frames written (failed when the document could not
// be rendered: the "scene error: ..." line is then on standard error), or an
// error text that the command layer makes fatal ("create frames dir: ...",
// "write frame: ...", "model/shot validated before render: ...", device
// and tracer errors).
//
// Speed: the tracer's pipeline, maps and decal are built once per job; a
// model whose mesh does not change over time (a recipe that ignores time,
// one GLB, an op list, fixed instances) with a shot that does not animate
// the construction builds and uploads its mesh once, and every GLB file
// is read once per job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/document.h"
#include "offscreen/denoise.h"
#include "offscreen/draft.h"
#include "offscreen/frames.h"
#include "offscreen/manifest.h"
#include "scene/style.h"

namespace morvane::offscreen {

// The size of a document's frames: the asked size corrected by the
// format's aspect (aw:ah with ah > 0: w = round(aw x h / ah)), both sides
// rounded down to even and at least 16, then the draft clamp when draft
// mode is on, rounded to even again (encoders refuse odd sizes).
draft::Budget document_budget(draft::Budget asked, const presets::Format& format);

// The traced sub-frames of frame `index` at shot time t, in a shot of
// `count` frames: with motion blur on (`blur_on`, at least 2 samples and a
// positive shutter) sample k of s sits at t + (1 / max(count - 1, 1)) x
// shutter x ((k + 0.5) / s - 0.5), clamped to [0, 1], with frame index
// index x 31 + k (32-bit wrapping); otherwise the one frame at t.
struct SubFrame {
  float t = 0;
  uint32_t index = 0;
  bool operator==(const SubFrame&) const = default;
};
std::vector<SubFrame> sub_frames(float t, uint32_t index, uint32_t count, float shutter, uint32_t samples,
                                 bool blur_on);

struct ShotRequest {
  std::string document;  // path of the JSON document
  std::string shot;      // shot id
  std::string folder;    // frame folder
  uint32_t frames = 0;
  uint32_t spp = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool clay = false;     // ignored by the alpha shot
  std::string tier = "draft";  // recorded with the frames (draft whenever draft mode is on)
  // The text after --frames (frame_range.h): only those frames, into a
  // folder shared with other ranges; frames already there are kept and
  // not rendered again, and nothing is removed. None: every frame, after
  // removing the frames an earlier run left.
  std::optional<std::string> frame_range;
};

// What a job wrote: the frames it rendered, and with a frame range the
// frames of the range it found complete and kept (a range that is already
// complete opens no device and renders nothing). `failed`: nothing was
// rendered because of the document, the range or frames in the folder this
// run may not reuse (the reason was printed).
struct Written {
  uint32_t frames = 0;
  uint32_t kept = 0;
  bool failed = false;
  bool operator==(const Written&) const = default;
};

// The shot's frames at t = i / max(frames - 1, 1), with motion blur (off
// in draft mode). Progress job "scene {name} :: {shot}".
Result<Written> render_scene_shot(const ShotRequest& request, denoise::Hook& hook);

// The shot's frames as RGBA: alpha 0 wherever the backdrop shows. Progress
// job "alpha {name} :: {shot}".
Result<Written> render_alpha_shot(const ShotRequest& request, denoise::Hook& hook);

struct ReelRequest {
  std::string document;
  std::string output;  // the video
  uint32_t fps = 12;
  uint32_t spp = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool clay = false;
  std::string tier = "draft";
  // As for shots; a range run renders its frames and does not encode.
  std::optional<std::string> frame_range;
};

// Every shot in document order into "renders/{meta.name}-frames", frames
// numbered across shots, then the encode. Progress job
// "reel {name} ({n} shots)". A failed encode is printed and the frames
// written are still the result.
Result<Written> render_reel(const ReelRequest& request, denoise::Hook& hook);

// The reel's frame folder, "renders/{meta.name}-frames".
std::string reel_frames_folder(const document::Scene& doc);

// The record a reel's frames carry at this size (offscreen/manifest.h):
// what --check and --encode-only compare the folder's record with.
Manifest reel_manifest(const ReelRequest& request, const document::Scene& doc, const draft::Budget& budget);

}  // namespace morvane::offscreen
