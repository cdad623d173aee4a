// Parts of a sequence: the frames one run renders when a reel is spread
// over several machines, and which frames of a folder are already there.
//
// Frames are a pure function of the document, the shot and the frame
// index, so any machine can render any frame into a shared folder; a
// range run keeps what is there and fills in what is missing, and the
// encode waits until nothing is missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "offscreen/frames.h"

namespace morvane::offscreen {

// Frames first, first + 1, ..., end - 1.
struct FrameRange {
  uint32_t first = 0;
  uint32_t end = 0;

  bool empty() const { return end <= first; }
  uint32_t size() const { return empty() ? 0 : end - first; }
  bool contains(uint32_t i) const { return i >= first && i < end; }
  bool operator==(const FrameRange&) const = default;
};

// Part k (from 0) of `parts` near-equal, disjoint parts of `total` frames
// that together cover them all; a part may be empty when there are more
// parts than frames.
FrameRange part_of(uint32_t k, uint32_t parts, uint32_t total);

// The text after --frames for a sequence of `total` frames:
//   "A:B"  frames A up to B, B not included ("0:10" is ten frames);
//   "A:"   frame A to the last; ":B" the first frames up to B;
//   "k/K"  part k (from 0) of K, as `part_of` (may be empty).
// A range given by its ends must lie within the sequence and hold at least
// one frame. The error text says what was wrong with the text.
std::variant<FrameRange, std::string> parse_frame_range(std::string_view text, uint32_t total);

// The range as the user writes it: "10:20".
std::string range_text(FrameRange r);

// Whether the file is a whole PNG of the run's size: a regular file (not a
// link) that starts with the PNG signature and a header of width x height
// and ends with the IEND chunk. Frames are renamed into place only when
// written, so a killed job leaves either no frame or a whole one; this
// also turns away a frame cut short by a full disk or a copy, and a
// picture of another size put there from elsewhere.
bool frame_complete(const std::filesystem::path& path, uint32_t width, uint32_t height);

// The frames of the range that are absent or incomplete in the folder.
std::vector<uint32_t> missing_frames(const std::filesystem::path& folder, FrameRange range, uint32_t width,
                                     uint32_t height, int digits = kFrameDigits);

// Frame files in the folder numbered `total` or more: left by a longer
// earlier run, they would run on in the video after the reel's end.
std::vector<uint32_t> frames_from(const std::filesystem::path& folder, uint32_t total, int digits = kFrameDigits);

// Ascending indices as runs: "3, 5-9, 12". Long lists end after 20 runs
// with " and N more" (N frames).
std::string describe_frames(const std::vector<uint32_t>& sorted);

// Creates the folder with its missing parents and removes no frame (a range
// run shares the folder with the runs of other ranges), only the stale
// temporaries of killed runs.
std::variant<uint32_t, std::string> open_shared_folder(const std::filesystem::path& folder);

}  // namespace morvane::offscreen
