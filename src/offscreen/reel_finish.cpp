/*
 * Checks and encodes a reel whose frames may come from several runs. reel_folder rebuilds the
 * folder, frame total, budget and expected record as a reel render does. foreign_frames compares
 * the folder's record with that, and missing_of then counts every frame missing. check_reel_frames
 * reports the folder, while encode_reel_frames refuses anything foreign, incomplete or overlong
 * before encoding.
 */
#include "offscreen/reel_finish.h"

#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "document/document.h"
#include "document/frame.h"
#include "offscreen/encode.h"
#include "offscreen/frame_range.h"
#include "util/log.h"
#include "util/text.h"

namespace morvane::offscreen {
namespace {

auto logger() { return log::get("morvane::offscreen"); }

void print_error(const std::string& line) { std::fprintf(stderr, "%s\n", text::escape_controls(line).c_str()); }

// Prints why and gives nothing when the document fails to load, has no shots or exceeds the reel
// size at this rate; budget and record come from the helpers render_reel uses, so its folders
// match.
std::optional<ReelFolder> reel_folder(const ReelRequest& request) {
  auto loaded = document::Scene::load(request.document);
  if (auto* err = std::get_if<std::string>(&loaded)) {
    print_error("scene error: " + *err);
    return std::nullopt;
  }
  const document::Scene& doc = std::get<document::Scene>(loaded);
  if (doc.shots.empty()) {
    print_error(fmt::format("scene error: no shots in {}", request.document));
    return std::nullopt;
  }
  if (auto err = document::check_reel_size(doc, request.fps)) {
    print_error("scene error: " + *err);
    return std::nullopt;
  }
  uint32_t total = 0;  // within the reel limit, checked above
  // Shot counts add up, e.g. shots of 24 and 13 frames give 37, numbered 0 to 36.
  for (const document::Shot& shot : doc.shots) total += static_cast<uint32_t>(document::shot_frames(shot, request.fps));
  const draft::Budget budget =
      document_budget({request.spp, request.width, request.height}, document::format_of(doc));
  return ReelFolder{doc.meta.name, reel_frames_folder(doc), total, budget, reel_manifest(request, doc, budget)};
}

// Why the folder's frames are not this reel's, or nothing when its record
// is this reel's (or it holds no frame at all).
std::optional<std::string> foreign_frames(const ReelFolder& reel) {
  const std::optional<Manifest> theirs = read_manifest(reel.folder);
  // A matching record or an empty folder means nothing foreign; frames with no readable record
  // count as foreign.
  if (theirs == reel.manifest || frames_from(reel.folder, 0).empty()) return std::nullopt;
  return theirs ? fmt::format("its frames are {} frames of another render ({})", theirs->tier, theirs->job)
                : std::string("its frames have no record of what they were rendered from");
}

// The frames of the range that are absent, incomplete or not this reel's.
std::vector<uint32_t> missing_of(const ReelFolder& reel, FrameRange range) {
  // Frames under another record count as none, so the whole range is reported missing.
  if (foreign_frames(reel)) {
    std::vector<uint32_t> all;
    for (uint32_t i = range.first; i < range.end; ++i) all.push_back(i);
    return all;
  }
  return missing_frames(reel.folder, range, reel.budget.width, reel.budget.height);
}

}  // namespace

std::optional<FrameCheck> check_reel_frames(const ReelRequest& request) {
  const auto reel = reel_folder(request);
  if (!reel) return std::nullopt;
  FrameRange range{0, reel->total};
  if (request.frame_range) {
    // The range is checked against the reel's total; a bad one prints its reason.
    auto parsed = parse_frame_range(*request.frame_range, reel->total);
    if (auto* err = std::get_if<std::string>(&parsed)) {
      print_error(*err);
      return std::nullopt;
    }
    range = std::get<FrameRange>(parsed);
  }
  const std::vector<uint32_t> missing = missing_of(*reel, range);
  // Only a whole-reel check looks for frames numbered from total on; a range check leaves them out
  // of text and completeness.
  const std::vector<uint32_t> after = request.frame_range ? std::vector<uint32_t>{} : frames_from(reel->folder, reel->total);
  FrameCheck check;
  const std::string label = request.frame_range ? fmt::format("reel {} [{}]", reel->name, range_text(range))
                                                : fmt::format("reel {}", reel->name);
  check.text = fmt::format("{}: {} of {} frames in {}", label, range.size() - missing.size(), range.size(),
                           reel->folder);
  if (!missing.empty()) check.text += "; missing: " + describe_frames(missing);
  if (auto foreign = foreign_frames(*reel)) check.text += "; " + text::escape_controls(*foreign);
  if (!after.empty()) check.text += "; past the reel's end: " + describe_frames(after);
  // Foreign frames already fill the missing list, so these two lists decide completeness.
  check.complete = missing.empty() && after.empty();
  return check;
}

bool encode_reel_frames(const ReelRequest& request) {
  const auto reel = reel_folder(request);
  if (!reel) return false;
  // Checked first so the refusal names the other record instead of listing every frame missing.
  if (auto foreign = foreign_frames(*reel)) {
    print_error(text::escape_controls(fmt::format("reel {}: not encoded, {} is not this reel's folder: {}; render "
                                                  "the reel (or its ranges) again with these options",
                                                  reel->name, reel->folder, *foreign)));
    return false;
  }
  const std::vector<uint32_t> missing = missing_of(*reel, {0, reel->total});
  if (!missing.empty()) {
    print_error(fmt::format("reel {}: not encoded, {} of {} frames missing in {}: {}", reel->name, missing.size(),
                            reel->total, reel->folder, describe_frames(missing)));
    return false;
  }
  // Stray higher-numbered frames would play after the reel's end, so encoding waits until they are
  // removed.
  const std::vector<uint32_t> after = frames_from(reel->folder, reel->total);
  if (!after.empty()) {
    print_error(fmt::format("reel {}: not encoded, {} holds frames past the reel's {} frames: {} (left by a "
                            "longer run; remove them)",
                            reel->name, reel->folder, reel->total, describe_frames(after)));
    return false;
  }
  // The same call a whole reel render makes: rate, folder and output only.
  if (auto failed = encode_reel(request.fps, reel->folder, request.output)) {
    print_error(*failed);
    return false;
  }
  logger()->info("reel {}: {} frames -> {}", reel->name, reel->total, request.output);
  return true;
}

}  // namespace morvane::offscreen
