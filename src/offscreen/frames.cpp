/*
 * Names frame files, recognises those names, sizes sequence budgets, and prepares and writes frame
 * folders. frame_name and is_frame_name agree for a given padding, and prepare_folder and
 * remove_stale_temporaries both filter through is_frame_name, so only frame-named files and their
 * temporaries, plus the record's temporaries, are deleted. prepare_folder must run before a film
 * writes its frames, since it deletes every frame-named file in the folder.
 */
#include "offscreen/frames.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "output/png.h"
#include "util/files.h"
#include "util/log.h"

namespace morvane::offscreen {
namespace fs = std::filesystem;

namespace {

auto logger() { return log::get("morvane::offscreen"); }

constexpr std::string_view kPrefix = "frame_";
constexpr std::string_view kSuffix = ".png";

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The nested width pads to `digits`: index 7 with 4 gives "frame_0007.png", and 12345 gives
// "frame_12345.png".
std::string frame_name(uint32_t index, int digits) { return fmt::format("frame_{:0{}}.png", index, digits); }

fs::path frame_path(const fs::path& folder, uint32_t index, int digits) {
  return folder / frame_name(index, digits);
}

bool is_frame_name(std::string_view name, int digits) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  // Keeps the length subtraction below from wrapping.
  if (name.size() < kPrefix.size() + kSuffix.size()) return false;
  const std::string_view number = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // At most 10 digits keeps stoull from overflowing, since the largest u32 has 10 digits.
  if (!all_digits(number) || number.size() < static_cast<size_t>(digits) || number.size() > 10) return false;
  // Longer than the padding only without a leading zero, and within u32.
  if (number.size() > static_cast<size_t>(digits) && number.front() == '0') return false;
  return std::stoull(std::string(number)) <= UINT32_MAX;
}

draft::Budget even_size(draft::Budget b) {
  // Clearing the low bit rounds down: 1921 becomes 1920, and 15 becomes 14 and then rises to the
  // floor of 16.
  auto even = [](uint32_t side) { return std::max(side & ~1u, 16u); };
  return {b.spp, even(b.width), even(b.height)};
}

draft::Budget sequence_budget(draft::Budget asked, bool consult_draft) {
  // Without the draft clamp the asked size comes back unrounded, odd sides included.
  if (!consult_draft || !draft::active()) return asked;
  return even_size(draft::apply(asked));
}

void remove_stale_temporaries(const fs::path& folder) {
  std::error_code ec;
  size_t removed = 0;
  for (const fs::path& p : files::stale_temporaries(folder)) {
    // Only the temporaries of what the jobs write here: frames and the
    // folder's record, never a file of the user's that looks alike.
    const std::string name = p.filename().string();
    // Without ".tmp-", rfind gives npos and the whole name is kept; "frame_0042.png.tmp-x" becomes
    // "frame_0042.png", checked against the default padding.
    const std::string of = name.substr(0, name.rfind(".tmp-"));
    if (is_frame_name(of) || of == kFolderRecordName) removed += fs::remove(p, ec) ? 1 : 0;
  }
  if (removed > 0) logger()->info("removed {} temporary files of killed runs from {}", removed, folder.string());
}

std::variant<uint32_t, std::string> prepare_folder(const fs::path& folder, int digits) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return folder.string() + ": " + ec.message();
  if (!fs::is_directory(folder, ec)) return folder.string() + ": not a folder";
  remove_stale_temporaries(folder);
  // Collected first: removing entries while iterating is unspecified.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::error_code kind;
    // A separate error code keeps a failed type check from ending the listing; directories with
    // frame names are left alone.
    if (is_frame_name(p.filename().string(), digits) && !it->is_directory(kind)) stale.push_back(p);
  }
  if (ec) return folder.string() + ": " + ec.message();
  for (const fs::path& p : stale) {
    fs::remove(p, ec);
    // The first failed removal stops the job; frames removed before it stay removed.
    if (ec) return "remove stale frame " + p.string() + ": " + ec.message();
  }
  if (!stale.empty()) logger()->info("removed {} stale frames from {}", stale.size(), folder.string());
  return static_cast<uint32_t>(stale.size());
}

std::optional<std::string> write_frame(const fs::path& folder, uint32_t index, const image::Image& img, int digits) {
  const fs::path path = frame_path(folder, index, digits);
  if (auto err = png::write(path, img)) return path.string() + ": " + *err;
  return std::nullopt;
}

}  // namespace morvane::offscreen
