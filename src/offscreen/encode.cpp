#include "offscreen/encode.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "util/files.h"
#include "util/log.h"
#include "util/process.h"

namespace morvane::offscreen {
namespace {

auto logger() { return log::get("morvane::offscreen"); }

// The temporary the encoder writes, in the video's folder so the rename
// stays on one file system, with the video's extension so the encoder
// picks the same container: "renders/demo.tmp-{pid}.mp4".
std::filesystem::path temporary_video(const std::filesystem::path& output) {
  std::filesystem::path temp = output;
  temp.replace_filename(fmt::format("{}.tmp-{}{}", output.stem().string(), ::getpid(), output.extension().string()));
  return temp;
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
  if (auto refused = files::replaceable(output))
    return fmt::format("{} {}; not encoded, frames left in {}", output, *refused, folder);
  const std::filesystem::path temp = temporary_video(output);
  std::error_code ec;
  if (temp.has_parent_path()) std::filesystem::create_directories(temp.parent_path(), ec);
  std::filesystem::remove(temp, ec);  // a leftover of a killed run with this process id
  std::vector<std::string> argv = encode_args(fps, folder, temp.string());
  argv.insert(argv.begin(), "ffmpeg");
  const process::RunResult run = process::run(argv);
  if (!run.finished) {
    std::filesystem::remove(temp, ec);
    return fmt::format("ffmpeg not run ({}); frames left in {}", run.error, folder);
  }
  if (run.finished->status != 0) {
    const std::string& said = run.finished->err;
    const size_t from = said.size() > 600 ? said.size() - 600 : 0;
    logger()->warn("ffmpeg said: {}", said.substr(from));
    std::filesystem::remove(temp, ec);
    return fmt::format("ffmpeg exited {}; frames left in {}", run.finished->status, folder);
  }
  // Only a finished encode replaces the earlier video (a link by that name
  // is replaced, not followed).
  if (::rename(temp.c_str(), output.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::filesystem::remove(temp, ec);
    return fmt::format("{}: {}; frames left in {}", output, reason, folder);
  }
  return std::nullopt;
}

}  // namespace morvane::offscreen
