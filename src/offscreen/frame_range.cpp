/*
 * Decides which frames a run renders and which are already in a shared folder. parse_frame_range
 * turns the --frames text into a FrameRange, going through part_of for the k/K form.
 * missing_frames probes each index of a range with frame_complete, which reads only a file's first
 * 24 and last 12 bytes. frames_from lists files numbered past the sequence's end, and
 * describe_frames folds sorted index lists into short text for messages.
 */
#include "offscreen/frame_range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "util/parse.h"

namespace morvane::offscreen {
namespace fs = std::filesystem;

namespace {

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// An empty IEND chunk: length 0, type, CRC.
constexpr std::array<unsigned char, 12> kIend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};

// One end of "A:B": empty means the given default.
std::optional<uint32_t> range_end(std::string_view text, uint32_t fallback) {
  // "A:" and ":B" leave one side empty, so the start falls back to 0 and the end to the total;
  // text that is not a u32 gives nullopt, which the caller turns into the usage text.
  if (text.empty()) return fallback;
  return parse::u32(text);
}

std::string frames_word(uint32_t n) { return n == 1 ? "1 frame" : fmt::format("{} frames", n); }

}  // namespace

FrameRange part_of(uint32_t k, uint32_t parts, uint32_t total) {
  // An impossible part becomes an empty range at the end rather than an error; parse_frame_range
  // refuses such parts before it calls here.
  if (parts == 0 || k >= parts) return {total, total};
  // 64-bit products: k * total cannot overflow before the division.
  const auto at = [&](uint64_t j) { return static_cast<uint32_t>(j * total / parts); };
  // Part k runs from floor(k*total/parts) to floor((k+1)*total/parts). For 10 frames in 3 parts
  // that gives 0:3, 3:6 and 6:10. For 2 frames in 5 parts it gives 0:0, 0:0, 0:1, 1:1 and 1:2, so
  // neighbouring parts meet exactly and some stay empty.
  return {at(k), at(uint64_t{k} + 1)};
}

std::variant<FrameRange, std::string> parse_frame_range(std::string_view text, uint32_t total) {
  const std::string wanted = fmt::format(
      "--frames {}: expected A:B (frames A up to B, B not included), A:, :B or k/K (part k of K, from 0)", text);
  // A slash selects the part form before any colon is looked at, so "2/4" over 10 frames gives
  // part_of(2, 4, 10) = 5:7.
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    const auto k = parse::u32(text.substr(0, slash));
    const auto parts = parse::u32(text.substr(slash + 1));
    if (!k || !parts) return wanted;
    if (*parts == 0 || *k >= *parts)
      return fmt::format("--frames {}: part {} of {} does not exist (parts count from 0)", text, *k, *parts);
    return part_of(*k, *parts, total);
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return wanted;
  const auto first = range_end(text.substr(0, colon), 0);
  const auto end = range_end(text.substr(colon + 1), total);
  if (!first || !end) return wanted;
  // Tested before the upper bound, so "5:5" or ":0" reports an empty range; "3:" over 10 frames
  // passes both tests as 3:10.
  if (*first >= *end) return fmt::format("--frames {}: the range holds no frame", text);
  if (*end > total) return fmt::format("--frames {}: the sequence has {} (0:{})", text, frames_word(total), total);
  return FrameRange{*first, *end};
}

std::string range_text(FrameRange r) { return fmt::format("{}:{}", r.first, r.end); }

bool frame_complete(const fs::path& path, uint32_t width, uint32_t height) {
  // A frame is a file of its own: a link is not followed (a range run
  // would replace it), a pipe does not block the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  std::array<unsigned char, 24> head{};  // signature, IHDR length and type, width, height
  std::array<unsigned char, 12> tail{};
  // Each step must succeed in turn; a file shorter than 36 bytes or a short read leaves read
  // false, and the descriptor is closed in either case before the checks.
  const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::uintmax_t>(st.st_size) >= head.size() + tail.size() &&
                    ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                    ::pread(fd, tail.data(), tail.size(), st.st_size - static_cast<off_t>(tail.size())) ==
                        static_cast<ssize_t>(tail.size());
  ::close(fd);
  if (!read || !std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin()) || tail != kIend) return false;
  auto be32 = [&](size_t at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 | head[at + 3];
  };
  // Bytes 12 to 15 hold the first chunk's type, 16 to 19 the width and 20 to 23 the height, each
  // big-endian.
  return std::string_view(reinterpret_cast<const char*>(head.data() + 12), 4) == "IHDR" && be32(16) == width &&
         be32(20) == height;
}

std::vector<uint32_t> missing_frames(const fs::path& folder, FrameRange range, uint32_t width, uint32_t height,
                                     int digits) {
  std::vector<uint32_t> missing;
  // One open and two reads per index, so the cost grows with the range, not with the folder.
  for (uint32_t i = range.first; i < range.end; ++i)
    if (!frame_complete(frame_path(folder, i, digits), width, height)) missing.push_back(i);
  return missing;
}

std::vector<uint32_t> frames_from(const fs::path& folder, uint32_t total, int digits) {
  std::vector<uint32_t> found;
  std::error_code ec;
  // A folder that cannot be opened or read ends the loop quietly, and what was found so far is
  // returned, possibly nothing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_frame_name(name, digits)) continue;
    // is_frame_name accepted it: digits within u32 between prefix and suffix.
    const auto index = parse::u32(std::string_view(name).substr(6, name.size() - 10));
    // Indices below total belong to the reel and are passed over; the list is sorted afterwards
    // because directory order is unspecified.
    if (index && *index >= total) found.push_back(*index);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string describe_frames(const std::vector<uint32_t>& sorted) {
  constexpr size_t kMaxRuns = 20;
  std::string out;
  size_t runs = 0;
  size_t i = 0;
  while (i < sorted.size()) {
    size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    // Tested when a 21st run would start, so 25 runs print 20 of them, and N counts the frames
    // left, not the runs.
    if (runs == kMaxRuns) return out + fmt::format(" and {} more", sorted.size() - i);
    if (!out.empty()) out += ", ";
    out += i == j ? fmt::format("{}", sorted[i]) : fmt::format("{}-{}", sorted[i], sorted[j]);
    ++runs;
    i = j + 1;
  }
  return out;
}

std::variant<uint32_t, std::string> open_shared_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return folder.string() + ": " + ec.message();
  if (!fs::is_directory(folder, ec)) return folder.string() + ": not a folder";
  remove_stale_temporaries(folder);
  // Zero on success: unlike prepare_folder, no frame is removed here.
  return 0u;
}

}  // namespace morvane::offscreen
