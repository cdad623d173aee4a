// The optical bench's convex glass solid: an intersection of half-spaces
// p . n <= d in the solid's own frame (origin at its centre). Shared by the
// photon and the camera tracers; each fills `solid` from its uniforms
// before tracing.

struct Solid {
  shape: u32,      // 0 prism, 1 tetrahedron, 2 pyramid
  sides: u32,      // at least 3
  roll: f32,
  radius: f32,
  half_len: f32,
  bevel: f32,
  yaw_c: f32,      // the pyramid's turn about +Y (cos, sin); (1, 0) = none
  yaw_s: f32,
}

var<private> solid: Solid;

fn plane_count() -> u32 {
  if (solid.shape == 1u) {
    return 4u;
  }
  if (solid.shape == 2u) {
    return select(5u, 9u, solid.bevel > 0.0);
  }
  return solid.sides + 2u + select(0u, solid.sides, solid.bevel > 0.0);
}

fn side_normal(a: f32) -> vec3<f32> {
  return vec3<f32>(cos(a), sin(a), 0.0);
}

fn tet_vertex(i: u32) -> vec3<f32> {
  var v = vec3<f32>(1.0, 1.0, 1.0);
  if (i == 1u) {
    v = vec3<f32>(1.0, -1.0, -1.0);
  } else if (i == 2u) {
    v = vec3<f32>(-1.0, 1.0, -1.0);
  } else if (i == 3u) {
    v = vec3<f32>(-1.0, -1.0, 1.0);
  }
  v = normalize(v);
  let c = cos(solid.roll);
  let s = sin(solid.roll);
  return vec3<f32>(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

fn pyramid_plane(i: u32) -> vec4<f32> {
  let w = solid.radius;
  let h = 2.0 * solid.half_len;
  let l = sqrt(h * h + w * w);
  var p = vec4<f32>(0.0, -1.0, 0.0, 0.0);
  if (i == 0u) {
    p = vec4<f32>(h / l, w / l, 0.0, w * h / l);
  } else if (i == 1u) {
    p = vec4<f32>(-h / l, w / l, 0.0, w * h / l);
  } else if (i == 2u) {
    p = vec4<f32>(0.0, w / l, h / l, w * h / l);
  } else if (i == 3u) {
    p = vec4<f32>(0.0, w / l, -h / l, w * h / l);
  } else if (i >= 5u) {
    let m = sqrt(2.0 * h * h + 4.0 * w * w);
    let sx = select(h, -h, i >= 7u);
    let sz = select(h, -h, i == 6u || i == 8u);
    p = vec4<f32>(vec3<f32>(sx, 2.0 * w, sz) / m, (1.0 - solid.bevel) * 2.0 * w * h / m);
  }
  let n = p.xyz;
  return vec4<f32>(n.x * solid.yaw_c + n.z * solid.yaw_s, n.y, -n.x * solid.yaw_s + n.z * solid.yaw_c, p.w);
}

// Plane i as (n, d).
fn solid_plane(i: u32) -> vec4<f32> {
  if (solid.shape == 1u) {
    return vec4<f32>(-tet_vertex(i), solid.radius * 0.5773502692);
  }
  if (solid.shape == 2u) {
    return pyramid_plane(i);
  }
  let k = f32(solid.sides);
  if (i < solid.sides) {
    let a = solid.roll - PI * 0.5 + (f32(i) + 0.5) / k * TAU;
    return vec4<f32>(side_normal(a), solid.radius * cos(PI / k));
  }
  if (i == solid.sides) {
    return vec4<f32>(0.0, 0.0, 1.0, solid.half_len);
  }
  if (i == solid.sides + 1u) {
    return vec4<f32>(0.0, 0.0, -1.0, solid.half_len);
  }
  let j = i - solid.sides - 2u;
  let a = solid.roll - PI * 0.5 + f32(j) / k * TAU;
  return vec4<f32>(side_normal(a), solid.radius * (1.0 - solid.bevel));
}

struct SolidHit {
  hit: bool,
  t: f32,
  n: vec3<f32>,       // the entered face's normal, or see `inside`
  inside: bool,       // the ray started inside: n is the exit face's normal
}

// The slab test over every plane; ro relative to the solid's centre.
fn hit_solid(ro: vec3<f32>, rd: vec3<f32>) -> SolidHit {
  var t_near = -INF;
  var t_far = INF;
  var n_near = vec3<f32>(0.0);
  var n_far = vec3<f32>(0.0);
  var out: SolidHit;
  out.hit = false;
  let count = plane_count();
  for (var i = 0u; i < count; i += 1u) {
    let p = solid_plane(i);
    let denom = dot(rd, p.xyz);
    let dist = p.w - dot(ro, p.xyz);
    if (abs(denom) < 1e-8) {
      if (dist < 0.0) {
        return out;
      }
      continue;
    }
    let t = dist / denom;
    if (denom < 0.0) {
      if (t > t_near) {
        t_near = t;
        n_near = p.xyz;
      }
    } else if (t < t_far) {
      t_far = t;
      n_far = p.xyz;
    }
  }
  if (t_near <= t_far && t_far > 1e-4) {
    out.hit = true;
    if (t_near > 1e-4) {
      out.t = t_near;
      out.n = n_near;
      out.inside = false;
    } else {
      out.t = t_far;
      out.n = n_far;
      out.inside = true;
    }
  }
  return out;
}

// The face a point inside (or on) the solid is closest to leaving through.
fn exit_face(p: vec3<f32>) -> vec3<f32> {
  var best = -INF;
  var n = vec3<f32>(0.0, 1.0, 0.0);
  let count = plane_count();
  for (var i = 0u; i < count; i += 1u) {
    let q = solid_plane(i);
    let s = dot(p, q.xyz) - q.w;
    if (s > best) {
      best = s;
      n = q.xyz;
    }
  }
  return n;
}

// Where a ray meets the wall, in the wall's grid: (su, sv) in [-1, 1] on
// the wall and the texel; `on` is false off the wall.
struct WallSpot {
  on: bool,
  texel: u32,
}

fn wall_spot(hit: vec3<f32>, wall_point: vec3<f32>, wall_normal: vec3<f32>, half_u: f32, half_v: f32,
             res_u: u32, res_v: u32) -> WallSpot {
  var out: WallSpot;
  out.on = false;
  let rel = hit - wall_point;
  let b = basis(wall_normal);
  let su = dot(rel, b[0]) / half_u;
  let sv = dot(rel, b[1]) / half_v;
  if (!(abs(su) <= 1.0) || !(abs(sv) <= 1.0)) {
    return out;
  }
  let iu = u32((su * 0.5 + 0.5) * f32(res_u));
  let iv = u32((sv * 0.5 + 0.5) * f32(res_v));
  if (iu >= res_u || iv >= res_v) {
    return out;
  }
  out.on = true;
  out.texel = iv * res_u + iu;
  return out;
}
