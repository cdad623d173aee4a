// A quick sanity check of a rendered frame sequence: how much each frame
// differs from the one before, measured by ffmpeg, with stalls (motion
// stops) and spikes (cuts, pops) called out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::motioncheck {

struct Output {
  std::string out;  // the report, for standard output
  std::string err;  // a failure message, for standard error
};

// Runs ffmpeg over "{dir}/frame_%04d.png" and reports.
Output run(const std::string& dir);

// The frame deltas in ffmpeg's signalstats output (YAVG lines).
std::vector<double> deltas_from(std::string_view ffmpeg_stdout);

// The report of a folder's deltas.
Output report(const std::string& dir, const std::vector<double>& d);

// The first 16 indices joined by ","; more are summarised "… (+N more)".
std::string brief(const std::vector<std::size_t>& indices);

}  // namespace morvane::motioncheck
