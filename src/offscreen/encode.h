// The reel's video: the numbered frames of a folder encoded to H.264 by
// the external ffmpeg (looked up on PATH, started without a shell).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::offscreen {

// The input pattern of a frame folder: the folder, "/frame_%04d.png", with
// every '%' of the folder itself doubled so the encoder reads it literally.
std::string frame_pattern(std::string_view folder);

// The arguments after the program name: -y -framerate {fps} -i {pattern}
// -c:v libx264 -pix_fmt yuv420p -crf 18 {output}.
std::vector<std::string> encode_args(uint32_t fps, std::string_view folder, std::string_view output);

// Encodes the folder's frames into a temporary file beside `output`
// ("{stem}.tmp-{pid}{ext}") and renames it over `output` only when the
// encoder succeeded: an earlier video stays as it was when the encoder is
// missing or fails, and the temporary is removed. A folder, pipe or device
// named `output` is refused before the encoder runs. On failure the text
// to print: "ffmpeg not run ({reason}); frames left in {folder}" or
// "ffmpeg exited {status}; frames left in {folder}".
std::optional<std::string> encode_reel(uint32_t fps, const std::string& folder, const std::string& output);

}  // namespace morvane::offscreen
