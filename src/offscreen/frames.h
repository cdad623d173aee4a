// Frame folders and frame files: the names every sequence writes, the
// per-frame noise salt, the size rules a sequence follows after the draft
// clamp, and the one way a frame reaches the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "offscreen/draft.h"
#include "output/image.h"

namespace morvane::offscreen {

// A value, or the error text that ends the job.
template <class T>
using Result = std::variant<T, std::string>;

// The fatal errors of every sequence, before the reason.
inline constexpr const char* kCreateDirError = "create frames dir";
inline constexpr const char* kWriteFrameError = "write frame";

// Frame files are "frame_" + the index zero-padded to this many digits +
// ".png"; only the drop sequence pads to 3.
inline constexpr int kFrameDigits = 4;

// The frame folder's record of what its frames were rendered from
// (manifest.h).
inline constexpr std::string_view kFolderRecordName = ".morvane-frames.json";

// The salt step between frames: frame i traces with salt i * 0x9E3779B9
// (32-bit wrapping), so no two frames share their noise.
inline constexpr uint32_t kSaltStep = 0x9E3779B9u;
inline constexpr uint32_t frame_salt(uint32_t index) { return index * kSaltStep; }

// "frame_0007.png" (index 7, 4 digits); indices past the padding keep all
// their digits ("frame_12345.png").
std::string frame_name(uint32_t index, int digits = kFrameDigits);
std::filesystem::path frame_path(const std::filesystem::path& folder, uint32_t index, int digits = kFrameDigits);

// Whether `name` is a name `frame_name` gives for some index with this
// padding: "frame_0042.png" is, "frame_42.png", "frame_00042.png" and
// "frame_0042.png.tmp" are not.
bool is_frame_name(std::string_view name, int digits = kFrameDigits);

// Each side rounded down to even, and at least 16: video encoders refuse
// odd sizes, and a halved odd size is odd again.
draft::Budget even_size(draft::Budget b);

// A sequence's spp and size: with `consult_draft` and draft mode on, the
// draft clamp (which logs its warning) and then `even_size`; otherwise as
// asked.
draft::Budget sequence_budget(draft::Budget asked, bool consult_draft);

// Removes the temporary files of frames and of the folder's record that
// killed writers left in the folder (files::stale_temporaries) and logs how
// many; every job that opens a frame folder calls it.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Creates the folder with its missing parents, removes stale temporaries
// and the frame files an earlier run left in it (only names `is_frame_name` accepts), so that
// a shorter run never leaves stale frames after its own; logs how many it
// removed. Returns that count, or the error text.
std::variant<uint32_t, std::string> prepare_folder(const std::filesystem::path& folder, int digits = kFrameDigits);

// Writes frame `index` as PNG (RGB, or RGBA for an image with alpha)
// through a temporary file renamed into place, so a reader or an encoder
// never sees half a frame. The error text names the file.
std::optional<std::string> write_frame(const std::filesystem::path& folder, uint32_t index, const image::Image& img,
                                       int digits = kFrameDigits);

}  // namespace morvane::offscreen
