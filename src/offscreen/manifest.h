// The record a frame folder keeps of what its frames were rendered from:
// the document's content (with its style, its format and the GLB files it
// names), the job (reel or shot, rate or frame count, clay, alpha), the
// tier and size, draft mode and the denoiser. A frame already in a folder
// is reused, counted or encoded only when the folder's record matches the
// run's; frames of another version are never mixed into a film.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "document/document.h"
#include "offscreen/frames.h"

namespace morvane::offscreen {

struct Manifest {
  std::string fingerprint;  // 16 hex digits
  std::string tier;         // "draft", "preview" or "final" (draft whenever draft mode is on)
  std::string job;          // the job's options in words, for people reading the file
  bool operator==(const Manifest&) const = default;
};

// The record of a run: `job` names the options that change pixels ("reel
// fps=12 spp=64 960x540 clay=0 ..."); the fingerprint hashes it with the
// document's bytes, the style and format files it names (when not inline)
// and the path, size and modification time of every GLB file it names.
Manifest manifest_for(const std::string& document_path, const document::Scene& doc, std::string job,
                      std::string tier);

// The folder's record; nothing when there is none or it cannot be read.
std::optional<Manifest> read_manifest(const std::filesystem::path& folder);

// Writes the record through a temporary file renamed into place, so
// concurrent runs of one reel read one whole record or the other.
std::optional<std::string> write_manifest(const std::filesystem::path& folder, const Manifest& m);

// Rank of a tier, for "never replace better frames by worse ones": draft
// 0, preview 1, final 2 (any other word 0).
int tier_rank(std::string_view tier);

}  // namespace morvane::offscreen
