#include "ops/text.h"

#include "util/json.h"
#include "util/log.h"
#include "util/num.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include <GL/glu.h>
#include <fmt/format.h>
#include <glm/common.hpp>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace morvane::embedded {
std::span<const unsigned char> font_cormorant();
std::span<const unsigned char> font_ibm_plex_sans();
std::span<const unsigned char> font_ibm_plex_mono();
}  // namespace morvane::embedded

namespace morvane::ops {
namespace {

constexpr int kQuadSteps = 10;
constexpr int kCubicSteps = 12;

// --- The bundled faces --------------------------------------------------

// The three faces, parsed once per process on first use. FreeType writes a
// face's glyph slot on every glyph load, so glyph work on a face happens
// under the lock.
class Faces {
 public:
  Faces() {
    const std::array<std::span<const unsigned char>, 3> data = {
        embedded::font_cormorant(), embedded::font_ibm_plex_sans(), embedded::font_ibm_plex_mono()};
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(library_, data[i].data(), static_cast<FT_Long>(data[i].size()), 0, &face) == 0 &&
          face->units_per_EM > 0)
        faces_[i] = face;
    }
  }
  ~Faces() {
    if (library_ != nullptr) FT_Done_FreeType(library_);  // frees the faces too
  }
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;

  // The face of kTextFonts[index], or null when it could not be parsed.
  FT_Face face(std::size_t index) const { return faces_[index]; }
  std::mutex& lock() { return mutex_; }

 private:
  FT_Library library_ = nullptr;
  std::array<FT_Face, 3> faces_{};
  std::mutex mutex_;
};

Faces& bundled_faces() {
  static Faces faces;
  return faces;
}

std::optional<std::size_t> font_index(std::string_view font) {
  for (std::size_t i = 0; i < kTextFonts.size(); ++i)
    if (kTextFonts[i] == font) return i;
  return std::nullopt;
}

// --- Layout ---------------------------------------------------------------

// The Unicode scalar values of well-formed UTF-8.
std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    out.push_back(cp);
    i += len;
  }
  return out;
}

LetterOutline& outline_of(void* user) { return *static_cast<LetterOutline*>(user); }
float fx(const FT_Vector* v) { return static_cast<float>(v->x); }
float fy(const FT_Vector* v) { return static_cast<float>(v->y); }

int on_move(const FT_Vector* to, void* user) {
  outline_of(user).move_to(fx(to), fy(to));
  return 0;
}
int on_line(const FT_Vector* to, void* user) {
  outline_of(user).line_to(fx(to), fy(to));
  return 0;
}
int on_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
  outline_of(user).quad_to(fx(c), fy(c), fx(to), fy(to));
  return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  outline_of(user).curve_to(fx(c1), fy(c1), fx(c2), fy(c2), fx(to), fy(to));
  return 0;
}

// The points the outline holds, counting the finished contours from
// `counted` on into `finished` (so a long text is counted once).
std::size_t point_count(const LetterOutline& o, std::size_t& counted, uint64_t& finished) {
  for (; counted < o.contours.size(); ++counted) finished += o.contours[counted].size();
  return finished + o.current.size();
}

// The mesh a fill of `points` outline points comes to, as a rough count
// (each point a vertex on both caps and a corner of one wall quad): far
// cheaper to know than the fill itself.
std::optional<std::string> check_outline_budget(uint64_t points) {
  return check_size("Text", count_mul(points, 6), count_mul(points, 4));
}

// Lays the characters out on the baseline into `out`; an error when a
// glyph cannot be read or the outlines outgrow the mesh limits.
std::optional<std::string> lay_out(FT_Face face, const std::vector<char32_t>& chars, LetterOutline& out) {
  FT_Outline_Funcs funcs{};
  funcs.move_to = on_move;
  funcs.line_to = on_line;
  funcs.conic_to = on_conic;
  funcs.cubic_to = on_cubic;
  float pen = 0.0f;
  std::size_t counted = 0;
  uint64_t finished = 0;
  for (const char32_t ch : chars) {
    const FT_UInt id = FT_Get_Char_Index(face, ch);
    if (id == 0) continue;  // not mapped: no outline, no advance
    // Font units, no hinting: the outline as designed.
    if (FT_Load_Glyph(face, id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
      return "parse bundled font";
    out.x_offset = pen;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && FT_Outline_Decompose(&slot->outline, &funcs, &out) != 0)
      return "parse bundled font";
    pen += out.scale * static_cast<float>(slot->metrics.horiAdvance);
    // Stop long before a text too long to build has eaten the memory.
    if (check_outline_budget(point_count(out, counted, finished)))
      return check_size("Text", std::numeric_limits<uint64_t>::max(), 0);
  }
  out.finish();
  return std::nullopt;
}

// --- Fill ---------------------------------------------------------------

struct Fill {
  std::vector<glm::vec2> verts;
  std::vector<std::array<uint32_t, 3>> tris;
};

// What the tessellator's callbacks build: every vertex it knows (the
// outline points, then the ones it makes at crossings) and the corners of
// its triangles in order.
struct TessOutput {
  std::vector<glm::dvec2> verts;
  std::vector<uint32_t> corners;
  bool failed = false;
};

void* as_data(std::size_t index) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)); }
uint32_t as_index(void* data) { return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(data)); }

void GLAPIENTRY tess_begin(GLenum, void*) {}
// With an edge-flag callback installed the tessellator emits plain
// triangles only (no fans or strips).
void GLAPIENTRY tess_edge_flag(GLboolean, void*) {}
void GLAPIENTRY tess_vertex(void* vertex, void* user) {
  static_cast<TessOutput*>(user)->corners.push_back(as_index(vertex));
}
void GLAPIENTRY tess_combine(GLdouble coords[3], void* /*sources*/[4], GLfloat /*weights*/[4], void** out,
                             void* user) {
  auto* t = static_cast<TessOutput*>(user);
  t->verts.emplace_back(coords[0], coords[1]);
  *out = as_data(t->verts.size() - 1);
}
void GLAPIENTRY tess_end(void*) {}
void GLAPIENTRY tess_error(GLenum, void* user) { static_cast<TessOutput*>(user)->failed = true; }

using TessCallback = void(GLAPIENTRY*)();

// Owns one GLU tessellator object.
struct Tessellator {
  GLUtesselator* tess = gluNewTess();
  ~Tessellator() {
    if (tess != nullptr) gluDeleteTess(tess);
  }
};

// The contours in runs whose X extents overlap (touching counts), each run
// a list of contour indices in their original order; runs in order of X.
// A contour winds nothing outside its own extent, so the non-zero fill of
// all contours is the union of the fills of the runs: one sweep per glyph
// or two instead of one over the whole line, whose cost grows faster than
// its length.
std::vector<std::vector<std::size_t>> overlapping_runs(const std::vector<std::vector<glm::vec2>>& contours) {
  struct Extent {
    float lo;
    float hi;
    std::size_t index;
  };
  std::vector<Extent> extents;
  extents.reserve(contours.size());
  for (std::size_t i = 0; i < contours.size(); ++i) {
    Extent e{contours[i].front().x, contours[i].front().x, i};
    for (const glm::vec2 p : contours[i]) {
      e.lo = std::min(e.lo, p.x);
      e.hi = std::max(e.hi, p.x);
    }
    extents.push_back(e);
  }
  std::stable_sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.lo < b.lo; });
  std::vector<std::vector<std::size_t>> runs;
  float run_hi = 0.0f;
  for (const Extent& e : extents) {
    if (runs.empty() || e.lo > run_hi) {
      runs.emplace_back();
      run_hi = e.hi;
    }
    runs.back().push_back(e.index);
    run_hi = std::max(run_hi, e.hi);
  }
  for (auto& run : runs) std::sort(run.begin(), run.end());
  return runs;
}

// The non-zero fill of the closed contours; vertices used by no triangle
// are left out, the others keep their first-use order. GLU takes its merge
// tolerance relative to the drawing and only in [0, 1] (any other value is
// an error), so the tolerance in scene units is clamped into that range.
std::optional<Fill> fill(const std::vector<std::vector<glm::vec2>>& contours, float tolerance) {
  Tessellator t;
  if (t.tess == nullptr) return std::nullopt;
  gluTessCallback(t.tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<TessCallback>(tess_begin));
  gluTessCallback(t.tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<TessCallback>(tess_edge_flag));
  gluTessCallback(t.tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<TessCallback>(tess_vertex));
  gluTessCallback(t.tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(tess_combine));
  gluTessCallback(t.tess, GLU_TESS_END_DATA, reinterpret_cast<TessCallback>(tess_end));
  gluTessCallback(t.tess, GLU_TESS_ERROR_DATA, reinterpret_cast<TessCallback>(tess_error));
  gluTessProperty(t.tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  gluTessProperty(t.tess, GLU_TESS_TOLERANCE, num::clamp(std::fabs(tolerance), 0.0f, 1.0f));
  gluTessNormal(t.tess, 0.0, 0.0, 1.0);

  TessOutput out;
  for (const std::vector<std::size_t>& run : overlapping_runs(contours)) {
    gluTessBeginPolygon(t.tess, &out);
    for (const std::size_t c : run) {
      gluTessBeginContour(t.tess);
      for (const glm::vec2 p : contours[c]) {
        out.verts.emplace_back(p.x, p.y);
        GLdouble xyz[3] = {p.x, p.y, 0.0};
        gluTessVertex(t.tess, xyz, as_data(out.verts.size() - 1));
      }
      gluTessEndContour(t.tess);
    }
    gluTessEndPolygon(t.tess);
    if (out.failed || out.corners.size() % 3 != 0) return std::nullopt;
  }

  Fill f;
  constexpr uint32_t kUnused = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> compact(out.verts.size(), kUnused);
  f.tris.reserve(out.corners.size() / 3);
  for (std::size_t k = 0; k < out.corners.size(); k += 3) {
    std::array<uint32_t, 3> tri{};
    for (std::size_t j = 0; j < 3; ++j) {
      uint32_t& slot = compact[out.corners[k + j]];
      if (slot == kUnused) {
        slot = static_cast<uint32_t>(f.verts.size());
        f.verts.push_back(glm::vec2(out.verts[out.corners[k + j]]));
      }
      tri[j] = slot;
    }
    f.tris.push_back(tri);
  }
  return f;
}

void centre(std::vector<glm::vec2>& verts) {
  glm::vec2 lo = verts.front(), hi = verts.front();
  for (const glm::vec2 v : verts) {
    lo = glm::min(lo, v);
    hi = glm::max(hi, v);
  }
  const glm::vec2 mid((lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f);
  for (glm::vec2& v : verts) v -= mid;
}

// --- Extrusion ------------------------------------------------------------

// An undirected edge of the caps, with the direction it was first met in.
struct CapEdge {
  uint32_t from;
  uint32_t to;
  uint32_t count;
};

// Both caps, then a wall on every edge that only one cap triangle has (the
// outline), in the order the edges were first met: the same input always
// gives the same bytes.
Built extrude_fill(const Fill& f, uint32_t mat, float z0, float z1) {
  const auto n = static_cast<uint32_t>(f.verts.size());
  std::vector<CapEdge> edges;
  std::unordered_map<uint64_t, std::size_t> edge_at;
  std::vector<std::array<uint32_t, 3>> ccw;
  ccw.reserve(f.tris.size());
  // Each interior edge is met twice, each outline edge once.
  edges.reserve(f.tris.size() * 2 + 2);
  edge_at.reserve(f.tris.size() * 2 + 2);
  for (const auto& t : f.tris) {
    const glm::vec2 a0 = f.verts[t[0]], a1 = f.verts[t[1]], a2 = f.verts[t[2]];
    const float cross = (a1.x - a0.x) * (a2.y - a0.y) - (a1.y - a0.y) * (a2.x - a0.x);
    ccw.push_back(cross >= 0.0f ? t : std::array<uint32_t, 3>{t[0], t[2], t[1]});
    const auto& c = ccw.back();
    for (std::size_t k = 0; k < 3; ++k) {
      const uint32_t from = c[k], to = c[(k + 1) % 3];
      const uint64_t key = (uint64_t{std::min(from, to)} << 32) | std::max(from, to);
      auto [it, fresh] = edge_at.try_emplace(key, edges.size());
      if (fresh)
        edges.push_back(CapEdge{from, to, 1});
      else
        ++edges[it->second].count;
    }
  }
  uint64_t walls = 0;
  for (const CapEdge& e : edges) walls += e.count == 1 ? 1 : 0;
  const uint64_t vertices = count_add(count_mul(n, 2), count_mul(walls, 4));
  const uint64_t triangles = count_add(count_mul(f.tris.size(), 2), count_mul(walls, 2));
  if (auto err = check_size("Text", vertices, triangles)) return *err;

  Mesh m;
  m.positions.reserve(vertices);
  m.uvs.reserve(vertices);
  m.tris.reserve(triangles);
  for (const float z : {z0, z1})
    for (const glm::vec2 v : f.verts) m.vertex({v.x, v.y, z});
  for (const auto& [i0, p, q] : ccw) {
    m.tris.push_back(Tri{i0 + n, p + n, q + n, mat});
    m.tris.push_back(Tri{q, p, i0, mat});
  }
  for (const CapEdge& e : edges) {
    if (e.count != 1) continue;
    const glm::vec2 a = f.verts[e.from], b = f.verts[e.to];
    m.quad({a.x, a.y, z0}, {b.x, b.y, z0}, {b.x, b.y, z1}, {a.x, a.y, z1}, mat);
  }
  return m;
}

bool all_finite(const std::vector<std::vector<glm::vec2>>& contours) {
  for (const auto& c : contours)
    for (const glm::vec2 p : c)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

}  // namespace

// --- LetterOutline --------------------------------------------------------

glm::vec2 LetterOutline::map(float x, float y) const { return {x * scale + x_offset, y * scale}; }

void LetterOutline::move_to(float x, float y) {
  finish();
  current.push_back(map(x, y));
}

void LetterOutline::line_to(float x, float y) { current.push_back(map(x, y)); }

void LetterOutline::quad_to(float x1, float y1, float x, float y) {
  if (current.empty()) return;
  const glm::vec2 p0 = current.back(), c = map(x1, y1), p = map(x, y);
  for (int k = 1; k <= kQuadSteps; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(kQuadSteps);
    const float s = 1.0f - t;
    current.push_back(s * s * p0 + 2.0f * t * s * c + t * t * p);
  }
}

void LetterOutline::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  if (current.empty()) return;
  const glm::vec2 p0 = current.back(), c1 = map(x1, y1), c2 = map(x2, y2), p = map(x, y);
  for (int k = 1; k <= kCubicSteps; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(kCubicSteps);
    const float s = 1.0f - t;
    current.push_back(s * s * s * p0 + 3.0f * t * s * s * c1 + 3.0f * t * t * s * c2 + t * t * t * p);
  }
}

void LetterOutline::close() { finish(); }

void LetterOutline::finish() {
  if (current.size() >= 3) {
    if (current.back() == current.front()) current.pop_back();
    contours.push_back(std::move(current));
  }
  current.clear();
}

// --- text_mesh ------------------------------------------------------------

Built text_mesh(std::string_view text, std::string_view font, uint32_t mat, float size, float z0, float z1) {
  for (const auto& [name, value] : {std::pair{"size", size}, std::pair{"z0", z0}, std::pair{"z1", z1}}) {
    if (!std::isfinite(value)) return fmt::format("Text: {} must be a finite number (it is {})", name, value);
  }
  const std::optional<std::size_t> index = font_index(font);
  if (!index) {
    log::get("morvane::ops")
        ->warn("Text: unknown font \"{}\" (the fonts are \"{}\"), the op makes nothing", font,
               fmt::join(kTextFonts, "\", \""));
    return Mesh{};
  }
  if (size == 0.0f) return Mesh{};

  const std::vector<char32_t> chars = decode_utf8(json::lossy_utf8(text));
  LetterOutline outline;
  {
    Faces& faces = bundled_faces();
    const std::lock_guard<std::mutex> hold(faces.lock());
    const FT_Face face = faces.face(*index);
    if (face == nullptr) return std::string("parse bundled font");
    outline.scale = size / static_cast<float>(face->units_per_EM);
    if (auto err = lay_out(face, chars, outline)) return *err;
  }
  if (outline.contours.empty()) return Mesh{};
  if (!all_finite(outline.contours))
    return fmt::format("Text: the lettering leaves the 32-bit float range (size {})", size);

  std::optional<Fill> f = fill(outline.contours, 2.0f * outline.scale);
  if (!f) return std::string("tessellate text");
  if (f->tris.empty()) return Mesh{};
  centre(f->verts);
  return extrude_fill(*f, mat, z0, z1);
}

}  // namespace morvane::ops
