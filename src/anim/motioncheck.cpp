/*
 * Measures motion in a rendered frame sequence by having ffmpeg difference each frame against the
 * one before and print the mean luma of each difference. deltas_from pulls those numbers from the
 * printed metadata, and report turns them into min, mean and max, a block graph and lists of
 * stalled and spiking frames. run ties the two together and returns either report text or an error
 * text, never both.
 */
#include "anim/motioncheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "util/num.h"
#include "util/parse.h"
#include "util/process.h"

namespace morvane::motioncheck {
namespace {

constexpr std::string_view kYavg = "lavfi.signalstats.YAVG=";
constexpr std::size_t kGraphWidth = 72;
constexpr std::size_t kBriefCount = 16;

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// One block character (U+2581 + level) per sampled delta.
std::string graph(const std::vector<double>& d, double max) {
  static constexpr const char* kBlocks[8] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  const std::size_t n = d.size();
  const std::size_t w = std::min(n, kGraphWidth);
  std::string out;
  for (std::size_t c = 0; c < w; ++c) {
    // With more deltas than columns, the graph samples them evenly: 144 deltas give 72 columns
    // reading d[0], d[2], d[4] and so on. Fewer than 72 deltas get one column each.
    double v = d[c * n / w];
    int level = 0;
    // The level is the delta's share of the maximum, scaled to 0..7, so the maximum draws the full
    // block. When the maximum is 0, every column stays at the lowest block.
    if (max > 0) level = std::min(num::round_cast<int>(num::clamp(static_cast<float>(v / max), 0.0f, 1.0f) * 7.0f), 7);
    out += kBlocks[level];
  }
  return out;
}

}  // namespace

std::string brief(const std::vector<std::size_t>& indices) {
  std::string out;
  for (std::size_t i = 0; i < indices.size() && i < kBriefCount; ++i) {
    if (i) out += ',';
    out += std::to_string(indices[i]);
  }
  // For 20 indices, this keeps the first 16 and appends "… (+4 more)".
  if (indices.size() > kBriefCount) out = fmt::format("{} … (+{} more)", out, indices.size() - kBriefCount);
  return out;
}

std::vector<double> deltas_from(std::string_view text) {
  std::vector<double> d;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Lines without the YAVG prefix are skipped, and a value that does not parse is dropped, so
    // the result may be empty.
    if (line.size() <= 22 || !line.starts_with(kYavg)) continue;
    if (auto v = parse::f64(trim(line.substr(kYavg.size())))) d.push_back(*v);
  }
  return d;
}

Output report(const std::string& dir, const std::vector<double>& d) {
  const std::size_t n = d.size();
  // This also covers an ffmpeg run that found no frames.
  if (n < 2) return {{}, fmt::format("motioncheck: not enough frames in {}\n", dir)};

  double max = 0, min = std::numeric_limits<double>::infinity(), sum = 0;
  for (double v : d) {
    max = num::max(max, v);
    min = num::min(min, v);
    sum += v;
  }
  const double mean = sum / static_cast<double>(n);

  std::vector<std::size_t> stalled, spikes;
  // Index 0 is never flagged, since a spike compares with the delta before it.
  for (std::size_t i = 1; i < n; ++i) {
    if (d[i] < 0.02 * max) stalled.push_back(i);
    // A spike must triple the previous delta, floored at 0.0001 so that a zero predecessor does
    // not make every rise count, and it must exceed the mean. For 1, 1, 5 the mean is about 2.33,
    // so index 2 is a spike.
    if (d[i] > 3.0 * num::max(d[i - 1], 0.0001) && d[i] > mean) spikes.push_back(i);
  }

  std::string out = fmt::format("motioncheck {}\n", dir);
  out += fmt::format("  {} frame-deltas  min={:.4f} mean={:.4f} max={:.4f}\n", n, min, mean, max);
  out += fmt::format("  {}\n", graph(d, max));
  out += stalled.empty() ? std::string("  stalled: none\n")
                         : fmt::format("  STALLED (motion ~0) at frames: {}\n", brief(stalled));
  out += spikes.empty() ? std::string("  spikes: none\n")
                        : fmt::format("  SPIKES (cut/jump) at frames: {}\n", brief(spikes));
  return {std::move(out), {}};
}

Output run(const std::string& dir) {
  std::string pattern = fmt::format("{}/frame_%04d.png", dir);
  process::RunResult r = process::run({"ffmpeg", "-loglevel", "error", "-i", pattern, "-vf",
                                       "tblend=all_mode=difference,format=gray,signalstats,metadata=print:file=-",
                                       "-f", "null", "-"});
  // Only a failure to run ffmpeg reaches the error text, carrying the process error message.
  if (!r.finished) return {{}, fmt::format("motioncheck: ffmpeg not run ({})\n", r.error)};
  // ffmpeg's exit status is not examined: a missing folder or failed run
  // simply yields no deltas.
  return report(dir, deltas_from(r.finished->out));
}

}  // namespace morvane::motioncheck
