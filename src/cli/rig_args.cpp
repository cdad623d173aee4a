/*
 * Reads the positional arguments of the rig commands from the words after the command flag.
 * tail_after copies those words, take_motion cuts the --motion pair out of them, and walk_rig_tail
 * then fixes where the numbers start, so parse_rig_still and parse_rig_loop read glb, output and
 * numbers by index and keep their struct's defaults for any number absent or unparsable.
 */
#include "cli/rig_args.h"

#include <algorithm>

namespace morvane::cli {
namespace {

const std::string* entry(const Tail& tail, std::size_t i) { return i < tail.size() ? &tail[i] : nullptr; }

uint32_t u32_entry(const Tail& tail, std::size_t i, uint32_t fallback) {
  const std::string* s = entry(tail, i);
  return s ? parse_u32(*s).value_or(fallback) : fallback;
}

// The rig commands share this walk: path, output, then either the motion
// (numbers right after the output) or a clip selector (numbers after it).
struct RigTail {
  Tail tail;
  std::optional<std::string> motion;
  std::string clip;
  std::size_t numbers = 0;  // index of the first number in the tail
};

// With a motion, the numbers follow the output at index 2; without one, index 2 is the clip
// selector and the numbers start at 3. For example, "a.glb out.png walk 0.5" gives clip "walk" and
// t 0.5.
std::variant<RigTail, std::string> walk_rig_tail(const Args& args, std::size_t at) {
  RigTail r;
  r.tail = tail_after(args, at);
  MotionTaken m = take_motion(r.tail, args[at]);
  if (!m.error.empty()) return m.error;
  r.motion = m.path;
  if (r.motion) {
    r.numbers = 2;
  } else {
    if (const std::string* c = entry(r.tail, 2)) r.clip = *c;
    r.numbers = 3;
  }
  return r;
}

}  // namespace

Tail tail_after(const Args& args, std::size_t at) {
  // A flag with nothing after it yields an empty tail rather than a begin iterator past the end.
  if (at + 1 >= args.size()) return {};
  return Tail(args.begin() + static_cast<std::ptrdiff_t>(at + 1), args.end());
}

MotionTaken take_motion(Tail& tail, std::string_view flag_text) {
  // Only the first --motion is taken; any later one stays in the tail and is read as a positional.
  auto it = std::find(tail.begin(), tail.end(), "--motion");
  if (it == tail.end()) return {};
  if (it + 1 == tail.end()) return {std::nullopt, std::string(flag_text) + ": --motion file.anim"};
  std::string path = *(it + 1);
  tail.erase(it, it + 2);
  return {std::move(path), {}};
}

std::variant<RigStill, std::string> parse_rig_still(const Args& args, std::size_t at) {
  auto walked = walk_rig_tail(args, at);
  if (auto* err = std::get_if<std::string>(&walked)) return *err;
  const RigTail& r = std::get<RigTail>(walked);
  RigStill s;
  if (const std::string* g = entry(r.tail, 0)) s.glb = *g;
  if (const std::string* o = entry(r.tail, 1)) s.out = *o;
  s.motion = r.motion;
  s.clip = r.clip;
  // t becomes 0 only when given but unparsable; when absent, the struct's default stays.
  if (const std::string* t = entry(r.tail, r.numbers)) s.t = parse_real(*t).value_or(0.0);
  s.spp = u32_entry(r.tail, r.numbers + 1, s.spp);
  s.width = u32_entry(r.tail, r.numbers + 2, s.width);
  s.height = u32_entry(r.tail, r.numbers + 3, s.height);
  return s;
}

std::variant<RigLoop, std::string> parse_rig_loop(const Args& args, std::size_t at) {
  auto walked = walk_rig_tail(args, at);
  if (auto* err = std::get_if<std::string>(&walked)) return *err;
  const RigTail& r = std::get<RigTail>(walked);
  RigLoop l;
  if (const std::string* g = entry(r.tail, 0)) l.glb = *g;
  if (const std::string* d = entry(r.tail, 1)) l.dir = *d;
  l.motion = r.motion;
  l.clip = r.clip;
  l.frames = u32_entry(r.tail, r.numbers, l.frames);
  l.spp = u32_entry(r.tail, r.numbers + 1, l.spp);
  l.width = u32_entry(r.tail, r.numbers + 2, l.width);
  l.height = u32_entry(r.tail, r.numbers + 3, l.height);
  return l;
}

}  // namespace morvane::cli
