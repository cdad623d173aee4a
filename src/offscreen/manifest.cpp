/*
 * Fingerprints what a frame folder was rendered from and keeps that record beside the frames.
 * manifest_for hashes, in a fixed order, a version tag, the document's text, the style and format
 * front matter, a stamp of each model file, the job and the tier. read_manifest and write_manifest
 * carry the fingerprint, tier and job through the folder's JSON record, and tier_rank puts tiers
 * in order for comparison.
 */
#include "offscreen/manifest.h"

#include <sys/stat.h>

#include <cstdint>

#include <fmt/format.h>

#include "scene/style.h"
#include "util/files.h"
#include "util/json.h"

namespace morvane::offscreen {
namespace {

// 64-bit FNV-1a over bytes; each part is preceded by its length so that
// parts cannot run into one another.
class Hasher {
 public:
  void add(std::string_view bytes) {
    // Length first: ("a", "bc") hashes "1:a2:bc" and ("ab", "c") hashes "2:ab1:c", so the two
    // differ.
    add_raw(fmt::format("{}:", bytes.size()));
    add_raw(bytes);
  }
  // Zero-padded to 16 hex digits, so every fingerprint has the same length.
  std::string hex() const { return fmt::format("{:016x}", h_); }

 private:
  void add_raw(std::string_view bytes) {
    for (unsigned char c : bytes) h_ = (h_ ^ c) * 0x100000001b3ull;
  }
  uint64_t h_ = 0xcbf29ce484222325ull;
};

// A GLB file by path, size and modification time: reading gigabytes to
// check a folder would cost more than the frames it guards.
std::string file_stamp(const std::string& path) {
  struct stat st {};
  // A missing file still hashes, as its path and "absent", so the fingerprint changes once the
  // file appears.
  if (::stat(path.c_str(), &st) != 0) return path + " absent";
  // Nanoseconds are padded to nine digits: 12 s and 5 ns reads "12.000000005".
  return fmt::format("{} {} {}.{:09}", path, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// The front matter a named style or format reads, in key order.
std::string named_text(std::string_view folder, const std::optional<std::string>& name,
                       const std::optional<std::map<std::string, std::string>>& inline_map) {
  // An inline map wins over a name, a name is looked up in the folder, and with neither the text
  // is "none".
  const auto map = inline_map ? inline_map : name ? presets::named_frontmatter(folder, *name) : std::nullopt;
  if (!map) return "none";
  std::string out;
  // std::map iterates in key order, so the same front matter always hashes the same way.
  for (const auto& [k, v] : *map) out += k + "=" + v + "\n";
  return out;
}

}  // namespace

Manifest manifest_for(const std::string& document_path, const document::Scene& doc, std::string job,
                      std::string tier) {
  Hasher h;
  // Changing this tag changes every fingerprint at once.
  h.add("morvane frames 1");
  std::string text;
  // An unreadable document hashes its error text instead, so the run still gets a fingerprint.
  if (auto err = files::read_whole(document_path, files::kLargeTextLimit, text)) text = "unreadable: " + *err;
  h.add(text);
  h.add(named_text("styles", doc.style.value_or(std::string(document::kDefaultStyle)), doc.style_inline));
  h.add(named_text("formats", doc.format, doc.format_inline));
  if (doc.model.glb) h.add(file_stamp(*doc.model.glb));
  if (doc.model.instances)
    for (const document::Instance& i : *doc.model.instances) h.add(file_stamp(i.glb));
  h.add(job);
  h.add(tier);
  return Manifest{h.hex(), std::move(tier), std::move(job)};
}

std::optional<Manifest> read_manifest(const std::filesystem::path& folder) {
  std::string text;
  // Any read error, under the 64 KiB cap given here, reads as no record.
  if (files::read_whole(folder / kFolderRecordName, 64 << 10, text)) return std::nullopt;
  auto parsed = json::parse(text);
  const auto* root = std::get_if<json::Value>(&parsed);
  if (!root || !root->is_object()) return std::nullopt;
  auto field = [&](std::string_view key) -> std::optional<std::string> {
    const json::Value* v = root->find(key);
    if (!v || v->type() != json::Type::string) return std::nullopt;
    return std::string(v->str());
  };
  auto fingerprint = field("fingerprint");
  auto tier = field("tier");
  auto job = field("job");
  // A record that lacks any of the three string fields counts as absent; it is never read in part.
  if (!fingerprint || !tier || !job) return std::nullopt;
  return Manifest{*fingerprint, *tier, *job};
}

std::optional<std::string> write_manifest(const std::filesystem::path& folder, const Manifest& m) {
  json::Value root = json::Value::object();
  root.add("fingerprint", json::Value::string(m.fingerprint));
  root.add("job", json::Value::string(m.job));
  root.add("tier", json::Value::string(m.tier));
  const std::filesystem::path path = folder / kFolderRecordName;
  // The error text names the record's path.
  if (auto err = files::write_atomically(path, json::write_pretty(root) + "\n")) return path.string() + ": " + *err;
  return std::nullopt;
}

int tier_rank(std::string_view tier) {
  // Any other tier, the empty one included, ranks 0, below preview.
  if (tier == "final") return 2;
  if (tier == "preview") return 1;
  return 0;
}

}  // namespace morvane::offscreen
