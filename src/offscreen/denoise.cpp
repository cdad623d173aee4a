#include "offscreen/denoise.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "gpu/gem_tracer.h"
#include "util/env.h"
#include "util/files.h"
#include "util/log.h"
#include "util/num.h"
#include "util/process.h"

namespace morvane::denoise {
namespace {

constexpr std::string_view kTarget = "morvane::denoise";

bool sizes_fit(std::span<const float> accumulation, uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && accumulation.size() >= std::size_t{width} * height * 4;
}

void put_f32(std::string& out, float v) {
  const auto bits = std::bit_cast<uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFFu));
}

float get_f32(const unsigned char* p) {
  const uint32_t bits = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  return std::bit_cast<float>(bits);
}

// The next line of `text` from `pos` (without its line feed); nothing
// when no line feed is left.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(pos, end - pos);
  pos = end + 1;
  return line;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// The folder is only used when it is ours alone: made here with owner-only
// access, or left from an earlier call of this process id and still a
// real folder owned by this user that nobody else can write to. Anything
// else at that path (a link planted by another user, say) disables the
// hook rather than handing our pixels to it or reading its file back.
bool make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void remove_dir(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// The tool's result: a regular file no larger than a PFM of this size can
// be (a folder or a device left at that path is no result).
std::optional<std::string> read_result(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  const std::uintmax_t limit = std::uintmax_t{width} * height * 12 + 4096;
  std::string bytes;
  if (files::read_whole(path, limit, bytes)) return std::nullopt;
  return bytes;
}

// Every way the hook can fail is reported once per job, with its reason.
void warn_once(Hook& hook, std::string_view reason) {
  if (hook.warned) return;
  log::get(kTarget)->warn("MORVANE_DENOISE=1 but {}; rendering without OIDN", reason);
  hook.warned = true;
}

Outcome run_tool(Hook& hook, std::span<float> accumulation, uint32_t width, uint32_t height) {
  const std::string tool = env::get(kToolVar).value_or(kDefaultTool);
  const std::filesystem::path dir = work_dir();
  if (dir.empty()) {
    warn_once(hook, "the temporary folder (TMPDIR) is not a usable folder");
    return Outcome::skipped;
  }
  if (!make_private_dir(dir)) {
    warn_once(hook, fmt::format("its working folder {} cannot be made private", dir.string()));
    return Outcome::skipped;
  }
  const std::filesystem::path in = dir / "in.pfm";
  const std::filesystem::path out = dir / "out.pfm";
  // A result left by an interrupted earlier call must not pass for this one.
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  if (files::write_atomically(in, to_pfm(accumulation, width, height))) {
    remove_dir(dir);
    warn_once(hook, fmt::format("{} cannot be written", in.string()));
    return Outcome::skipped;
  }

  const process::RunResult run = process::run({tool, "--hdr", in.string(), "-o", out.string(), "-q", "high"});
  if (!run.finished || run.finished->status != 0) {
    warn_once(hook, fmt::format("`{}` failed/missing", tool));
    remove_dir(dir);
    return Outcome::tool_failed;
  }

  const std::optional<std::string> result = read_result(out, width, height);
  if (!result || !from_pfm(*result, accumulation, width, height)) {
    remove_dir(dir);
    warn_once(hook, fmt::format("`{}` left no {} x {} colour PFM at {}", tool, width, height, out.string()));
    return Outcome::skipped;
  }
  log::get(kTarget)->info("OIDN pass applied ({})", tool);
  remove_dir(dir);
  return Outcome::applied;
}

}  // namespace

std::filesystem::path work_dir() {
  // TMPDIR may name nothing, a file, or be empty: no folder then, never a
  // throw.
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec || tmp.empty()) return {};
  return tmp / fmt::format("morvane-oidn-{}", ::getpid());
}

std::string to_pfm(std::span<const float> accumulation, uint32_t width, uint32_t height) {
  std::string out = fmt::format("PF\n{} {}\n-1.0\n", width, height);
  if (!sizes_fit(accumulation, width, height)) return out;
  out.reserve(out.size() + std::size_t{width} * height * 12);
  for (uint32_t row = height; row-- > 0;) {
    for (uint32_t x = 0; x < width; ++x) {
      const float* px = accumulation.data() + (std::size_t{row} * width + x) * 4;
      const float n = num::max(px[3], 1.0f);
      for (int c = 0; c < 3; ++c) put_f32(out, px[c] / n);
    }
  }
  return out;
}

bool from_pfm(std::string_view file, std::span<float> accumulation, uint32_t width, uint32_t height) {
  if (!sizes_fit(accumulation, width, height)) return false;
  std::size_t pos = 0;
  const auto magic = next_line(file, pos);
  if (!magic || trim(*magic) != "PF") return false;
  const auto size = next_line(file, pos);
  if (!size || *size != fmt::format("{} {}", width, height)) return false;
  if (!next_line(file, pos)) return false;  // the scale; its value is not used
  const std::size_t pixels = std::size_t{width} * height;
  if (file.size() - pos < pixels * 12) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(file.data() + pos);
  // The file's first row is the image's bottom row.
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t row = height - 1 - i;
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned char* src = data + (std::size_t{i} * width + x) * 12;
      float* px = accumulation.data() + (std::size_t{row} * width + x) * 4;
      const float n = num::max(px[3], 1.0f);
      for (int c = 0; c < 3; ++c) px[c] = get_f32(src + c * 4) * n;
    }
  }
  return true;
}

Mode mode() {
  const std::optional<std::string> v = env::get(kEnableVar);
  if (v == "1") return Mode::external;
  if (v == kGuidedValue) return Mode::guided;
  return Mode::off;
}

namespace {

void warn_guided_once(Hook& hook, std::string_view reason) {
  if (hook.guided_warned) return;
  log::get(kTarget)->warn("MORVANE_DENOISE=guided but {}; rendering without the guided denoise", reason);
  hook.guided_warned = true;
}

}  // namespace

Outcome guided(Hook& hook, const gpu::Gpu& gpu, std::span<float> accumulation, std::span<const float> guides,
               uint32_t width, uint32_t height) {
  if (mode() != Mode::guided) return Outcome::off;
  if (!sizes_fit(accumulation, width, height)) return Outcome::skipped;
  const std::size_t pixels = std::size_t{width} * height;
  if (guides.size() != pixels * gpu::kGuideFloats) {
    warn_guided_once(hook, "this renderer kept no guides");
    return Outcome::skipped;
  }
  if (!hook.filter || hook.filter_device != gpu.device()) {
    auto made = gpu::GuidedFilter::create(gpu);
    if (auto* e = std::get_if<std::string>(&made)) {
      warn_guided_once(hook, *e);
      return Outcome::skipped;
    }
    hook.filter.emplace(std::get<gpu::GuidedFilter>(std::move(made)));
    hook.filter_device = gpu.device();
  }
  if (auto e = hook.filter->apply(accumulation.first(pixels * 4), guides, width, height)) {
    warn_guided_once(hook, *e);
    return Outcome::skipped;
  }
  log::get(kTarget)->info("guided denoise applied ({}x{})", width, height);
  return Outcome::applied;
}

Outcome maybe(Hook& hook, std::span<float> accumulation, uint32_t width, uint32_t height) {
  if (!env::on(kEnableVar)) return Outcome::off;
  if (!sizes_fit(accumulation, width, height)) return Outcome::skipped;
  // The denoiser is an extra: nothing it does (or the file system does to
  // it) may cost the picture. Only running out of memory is left to the
  // caller, as everywhere.
  try {
    return run_tool(hook, accumulation, width, height);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    warn_once(hook, e.what());
    return Outcome::skipped;
  }
}

}  // namespace morvane::denoise
