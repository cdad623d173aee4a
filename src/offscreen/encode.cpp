#include "offscreen/encode.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "util/log.h"
#include "util/process.h"

namespace morvane::offscreen {
namespace {

auto logger() { return log::get("morvane::offscreen"); }

void remove_video(const std::string& output, std::string_view why) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(output, ec) && std::filesystem::remove(output, ec))
    logger()->info("removed {} ({})", output, why);
}

}  // namespace

std::string frame_pattern(std::string_view folder) {
  std::string out;
  for (char c : folder) {
    out += c;
    if (c == '%') out += '%';
  }
  return out + "/frame_%04d.png";
}

std::vector<std::string> encode_args(uint32_t fps, std::string_view folder, std::string_view output) {
  return {"-y",   "-framerate", std::to_string(fps), "-i",   frame_pattern(folder), "-c:v",
          "libx264", "-pix_fmt", "yuv420p",          "-crf", "18",                  std::string(output)};
}

std::optional<std::string> encode_reel(uint32_t fps, const std::string& folder, const std::string& output) {
  remove_video(output, "an earlier run's video");
  std::vector<std::string> argv = encode_args(fps, folder, output);
  argv.insert(argv.begin(), "ffmpeg");
  const process::RunResult run = process::run(argv);
  if (!run.finished) return fmt::format("ffmpeg not run ({}); frames left in {}", run.error, folder);
  if (run.finished->status != 0) {
    const std::string& said = run.finished->err;
    const size_t from = said.size() > 600 ? said.size() - 600 : 0;
    logger()->warn("ffmpeg said: {}", said.substr(from));
    remove_video(output, "the failed encode's");
    return fmt::format("ffmpeg exited {}; frames left in {}", run.finished->status, folder);
  }
  return std::nullopt;
}

}  // namespace morvane::offscreen
