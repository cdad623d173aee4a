// The end of a reel spread over several runs: whether its frame folder is
// complete, and the encode of a complete folder without rendering.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "offscreen/shots.h"

namespace morvane::offscreen {

// A reel's frames on disk: the folder "renders/{meta.name}-frames", the
// frame count at the request's rate, and the request's range of them
// (every frame without one).
struct ReelFolder {
  std::string name;
  std::string folder;
  uint32_t total = 0;
  draft::Budget budget;  // the frames' spp and size
  Manifest manifest;     // the record the folder must hold
};

// What the folder holds of the requested frames: only whole frames of the
// reel's size, under a record of this document and these options, count
// (a folder of another record counts as holding none). `text` is one line:
// "reel demo: 30 of 37 frames in renders/demo-frames; missing: 4-10" (with
// a range: "reel demo [10:20]: ..."); a whole-reel check also names frames
// numbered past the reel's end, which an encode would play after it.
struct FrameCheck {
  std::string text;
  bool complete = false;
};

// Nothing when the document or the range is wrong ("scene error: ..." or
// the range's reason is printed on standard error).
std::optional<FrameCheck> check_reel_frames(const ReelRequest& request);

// Encodes the reel's folder as the whole reel would (same rate, arguments
// and output) without rendering. Refuses, on standard error, a folder whose
// record is not this reel's (another document version, tier or options),
// with a frame missing or incomplete (naming them) or with frames past the
// reel's end. Whether the video was written; every refusal and a failed
// encode are printed.
bool encode_reel_frames(const ReelRequest& request);

}  // namespace morvane::offscreen
