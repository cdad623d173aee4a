// Camera pass of the optical bench: one wavelength per pixel sample traced
// backwards through the glass solid. A ray that reaches the wall reads the
// photon caustic there. In the darkside studio (mode 1) the wall is a dark
// floor lit by a softbox pool, and the beam and the dispersed fans glow in
// the air.

struct TracerUniforms {
  cam_pos: vec3<f32>,
  _p0: f32,
  cam_fwd: vec3<f32>,
  _p1: f32,
  cam_right: vec3<f32>,
  _p2: f32,
  cam_up: vec3<f32>,
  tan_half_fov: f32,
  sellmeier_b: vec3<f32>,
  prism_radius: f32,
  sellmeier_c: vec3<f32>,
  prism_half_len: f32,
  prism_sides: u32,
  prism_roll: f32,
  frame_index: u32,
  seed: u32,
  beam_origin: vec3<f32>,
  beam_radius: f32,
  beam_dir: vec3<f32>,
  beam_lo_nm: f32,
  beam_hi_nm: f32,
  width: u32,
  height: u32,
  shape: u32,
  wall_point: vec3<f32>,
  wall_half_u: f32,
  wall_normal: vec3<f32>,
  wall_half_v: f32,
  wall_res_u: u32,
  wall_res_v: u32,
  caustic_scale: f32,
  mode: u32,
  prism_center: vec3<f32>,
  beam_glow: f32,
  fan_origin: vec3<f32>,
  fan_glow: f32,
  fan_dir_red: vec3<f32>,
  glow_sigma: f32,
  fan_dir_violet: vec3<f32>,
  prism_bevel: f32,
  fan_entry: vec3<f32>,
  prism_yaw: f32,
  light_pos: vec3<f32>,
  fan_lam_lo: f32,
  light_u: vec3<f32>,
  _p9: f32,
  light_v: vec3<f32>,
  _p10: f32,
  light_emit: vec3<f32>,
  _p11: f32,
  fan2_origin: vec3<f32>,
  fan_w1: f32,
  fan2_dir_red: vec3<f32>,
  fan2_lam_lo: f32,
  fan2_dir_violet: vec3<f32>,
  fan_w2: f32,
  fan2_entry: vec3<f32>,
  _p12: f32,
}

@group(0) @binding(0) var<uniform> u: TracerUniforms;
@group(0) @binding(1) var<storage, read_write> accum: array<vec4<f32>>;
@group(0) @binding(2) var<storage, read> caustic: array<u32>;

const FIXED: f32 = 4096.0;

fn darkside() -> bool {
  return u.mode == 1u;
}

// The softbox: a one-sided rectangle emitting along cross(u, v). Distance
// along the ray, or INF.
fn hit_softbox(ro: vec3<f32>, rd: vec3<f32>) -> f32 {
  if (u.light_emit.x <= 0.0) {
    return INF;
  }
  let n = normalize_or(cross(u.light_u, u.light_v), vec3<f32>(0.0));
  let denom = dot(rd, n);
  if (denom >= 0.0) {
    return INF;  // seen from behind, or edge-on
  }
  let t = dot(u.light_pos - ro, n) / denom;
  if (!(t > 1e-3)) {
    return INF;
  }
  let rel = ro + rd * t - u.light_pos;
  let lu = dot(u.light_u, u.light_u);
  let lv = dot(u.light_v, u.light_v);
  if (lu <= 0.0 || lv <= 0.0) {
    return INF;
  }
  if (abs(dot(rel, u.light_u)) > lu || abs(dot(rel, u.light_v)) > lv) {
    return INF;
  }
  return t;
}

// Lambert's contour integral: the softbox's form factor at p, normal n.
fn softbox_form_factor(p: vec3<f32>, n: vec3<f32>) -> f32 {
  var v: array<vec3<f32>, 4>;
  v[0] = normalize_or(u.light_pos + u.light_u + u.light_v - p, vec3<f32>(0.0));
  v[1] = normalize_or(u.light_pos - u.light_u + u.light_v - p, vec3<f32>(0.0));
  v[2] = normalize_or(u.light_pos - u.light_u - u.light_v - p, vec3<f32>(0.0));
  v[3] = normalize_or(u.light_pos + u.light_u - u.light_v - p, vec3<f32>(0.0));
  var sum = 0.0;
  for (var i = 0u; i < 4u; i += 1u) {
    let a = v[i];
    let b = v[(i + 1u) % 4u];
    sum += acos(clamp(dot(a, b), -1.0, 1.0)) * dot(normalize_or(cross(a, b), vec3<f32>(0.0)), n);
  }
  return abs(sum) / TAU;
}

// The caustic at a wall point, scaled for display; `on` false off the wall.
struct CausticLook {
  on: bool,
  rgb: vec3<f32>,
}

fn caustic_at(hit: vec3<f32>) -> CausticLook {
  var out: CausticLook;
  let spot = wall_spot(hit, u.wall_point, u.wall_normal, u.wall_half_u, u.wall_half_v, u.wall_res_u, u.wall_res_v);
  out.on = spot.on;
  out.rgb = vec3<f32>(0.0);
  if (spot.on) {
    let base = spot.texel * 3u;
    out.rgb = vec3<f32>(f32(caustic[base]), f32(caustic[base + 1u]), f32(caustic[base + 2u])) / FIXED *
              u.caustic_scale;
  }
  return out;
}

fn sample_env(dir: vec3<f32>, primary: bool) -> vec3<f32> {
  if (darkside()) {
    if (primary) {
      return vec3<f32>(0.0);
    }
    let side = smoothstep(-0.15, 0.65, dot(dir, -u.cam_fwd));
    let vert = 0.5 + 0.5 * clamp(0.8 * dir.y + 0.4, 0.0, 1.0);
    let key = 0.40 + 1.80 * smoothstep(-0.6, 0.9, dot(dir, normalize(vec3<f32>(-0.5, 0.55, 0.7))));
    return vec3<f32>(0.46, 0.462, 0.475) * side * vert * key;
  }
  return mix(vec3<f32>(0.02, 0.02, 0.025), vec3<f32>(0.12, 0.14, 0.2), clamp(dir.y * 0.5 + 0.5, 0.0, 1.0)) +
         vec3<f32>(smoothstep(0.02, 0.0, abs(dir.y + 0.15)) * 0.05);
}

// Distance to the wall plane along the ray when the wall faces it, else INF.
fn wall_distance(ro: vec3<f32>, rd: vec3<f32>, min_t: f32) -> f32 {
  let denom = dot(rd, u.wall_normal);
  if (denom >= 0.0) {
    return INF;
  }
  let t = dot(u.wall_point - ro, u.wall_normal) / denom;
  return select(INF, t, t > min_t);
}

fn trace(ro_in: vec3<f32>, rd_in: vec3<f32>, lambda: f32) -> vec3<f32> {
  let n_glass = ior(lambda, u.sellmeier_b, u.sellmeier_c);
  let wl_rgb = xyz_to_srgb_linear(wavelength_to_xyz(lambda)) * 3.0;
  var tint = vec3<f32>(1.0);
  var ro = ro_in;
  var rd = rd_in;
  for (var bounce = 0u; bounce < 8u; bounce += 1u) {
    let h = hit_solid(ro - u.prism_center, rd);
    if (!h.hit) {
      let t_light = select(INF, hit_softbox(ro, rd), bounce > 0u);
      let t_wall = wall_distance(ro, rd, 1e-3);
      if (t_light < t_wall) {
        return tint * u.light_emit;
      }
      if (t_wall < INF) {
        let p = ro + rd * t_wall;
        let look = caustic_at(p);
        if (darkside()) {
          let d2 = dot(p.xz, p.xz);
          let dx = p.x - u.prism_center.x;
          var c = vec3<f32>(0.0022 * exp(-d2 / 30.0)) +
                  softbox_form_factor(p, vec3<f32>(0.0, 1.0, 0.0)) * u.light_emit * 0.014 *
                      exp(-(dx * dx + p.z * p.z) / 9.0);
          if (look.on) {
            c += look.rgb;
          }
          return c;
        }
        if (look.on) {
          return vec3<f32>(0.015) + look.rgb;
        }
      }
      return sample_env(rd, bounce == 0u) * tint + vec3<f32>(pow(max(0.0, dot(rd, -u.beam_dir)), 4000.0) * 6.0);
    }
    let p = ro + rd * h.t;
    var n = h.n;
    var entering = true;
    if (h.inside || dot(n, n) == 0.0) {
      n = exit_face(p - u.prism_center);
      entering = false;
    } else {
      entering = dot(rd, n) < 0.0;
    }
    let eta_i = select(n_glass, 1.0, entering);
    let eta_t = select(1.0, n_glass, entering);
    let nf = select(-n, n, entering);
    let cos_i = clamp(-dot(rd, nf), 0.0, 1.0);
    let refl = fresnel_dielectric(cos_i, eta_i, eta_t);
    let refr = refract(rd, nf, eta_i / eta_t);
    if (dot(refr, refr) > 0.0 && rand() > refl) {
      rd = refr;
      tint = wl_rgb;
    } else {
      rd = reflect(rd, nf);
    }
    ro = p + rd * 1e-3;
  }
  return vec3<f32>(0.0);
}

// ---- darkside glows ----

struct Glow {
  g: f32,
  pos: f32,
}

fn segment_glow(ro: vec3<f32>, rd: vec3<f32>, tmax: f32, a: vec3<f32>, b: vec3<f32>, sigma: f32) -> Glow {
  var out = Glow(0.0, 0.0);
  let seg = b - a;
  let len = length(seg);
  if (!(len > 0.0)) {
    return out;
  }
  let v = seg / len;
  let rv = dot(rd, v);
  let den = 1.0 - rv * rv;
  if (den < 1e-5) {
    return out;
  }
  let w = ro - a;
  let s = clamp((rv * dot(w, v) - dot(w, rd)) / den, 0.02, tmax);
  let t = clamp(dot(ro + rd * s - a, v), 0.0, len);
  let q = ro + rd * s;
  let d = q - (a + v * t);
  let dist2 = dot(d, d);
  out.g = sigma * sigma / (sigma * sigma + dist2);
  out.pos = t / len;
  return out;
}

fn fan_beam_glow(ro: vec3<f32>, rd: vec3<f32>, tmax: f32, t_inside: f32, entry: vec3<f32>,
                 origin: vec3<f32>) -> f32 {
  let beam = segment_glow(ro, rd, tmax, u.beam_origin, entry, u.glow_sigma);
  var sum = beam.g * (0.35 + 0.65 * beam.pos * beam.pos);
  if (t_inside > 0.0) {
    let inner = segment_glow(ro, rd, t_inside, entry, origin, u.glow_sigma * 1.5);
    sum += 0.55 * inner.g;
  }
  let along = clamp(dot(entry - ro, rd), 0.0, tmax);
  let dv = entry - (ro + rd * along);
  let gf = 0.01 / (0.01 + dot(dv, dv));
  sum += gf * gf * 1.4;
  return sum;
}

fn wedge_sheet(ro: vec3<f32>, rd: vec3<f32>, tmax: f32, origin: vec3<f32>, dr: vec3<f32>, dv: vec3<f32>,
               lam_lo: f32) -> vec3<f32> {
  let cr = cross(dr, dv);
  if (length(cr) < 1e-5) {
    return vec3<f32>(0.0);
  }
  let pn = normalize(cr);
  let rp = dot(rd, pn);
  if (abs(rp) < 1e-5) {
    return vec3<f32>(0.0);
  }
  let s = dot(origin - ro, pn) / rp;
  if (!(s > 0.0 && s < tmax)) {
    return vec3<f32>(0.0);
  }
  let q = ro + rd * s;
  let rel = q - origin;
  let r = length(rel);
  if (r < 1e-4 || q.y <= 0.0) {
    return vec3<f32>(0.0);
  }
  let e2 = normalize_or(dv - dr * dot(dv, dr), vec3<f32>(0.0));
  let span = acos(clamp(dot(dr, dv), -1.0, 1.0));
  let f = atan2(dot(rel, e2), dot(rel, dr)) / max(span, 1e-6);
  let edge = smoothstep(-0.06, 0.06, f) * (1.0 - smoothstep(0.94, 1.06, f));
  if (edge <= 0.0 || dot(rel, dr) <= 0.0) {
    return vec3<f32>(0.0);
  }
  let lambda = mix(u.beam_hi_nm, max(lam_lo, u.beam_lo_nm), clamp(f, 0.0, 1.0));
  let colour = max(xyz_to_srgb_linear(wavelength_to_xyz(lambda)), vec3<f32>(0.0));
  let sheet = min(1.0 / max(abs(rp), 0.10), 6.0);
  let fall = 1.0 / (0.55 + 0.30 * r * r);
  let fade = smoothstep(0.0, 0.42, q.y) * exp(-0.16 * r);
  return colour * edge * fall * sheet * fade * u.fan_glow * 0.10;
}

fn darkside_glow(ro: vec3<f32>, rd: vec3<f32>, tmax: f32, t_inside: f32) -> vec3<f32> {
  var white = fan_beam_glow(ro, rd, tmax, t_inside, u.fan_entry, u.fan_origin) * u.fan_w1;
  if (u.fan_w2 > 0.0) {
    white += fan_beam_glow(ro, rd, tmax, t_inside, u.fan2_entry, u.fan2_origin) * u.fan_w2;
  }
  var glow = vec3<f32>(white * u.beam_glow);
  glow += wedge_sheet(ro, rd, tmax, u.fan_origin, u.fan_dir_red, u.fan_dir_violet, u.fan_lam_lo) * u.fan_w1;
  if (u.fan_w2 > 0.0) {
    glow += wedge_sheet(ro, rd, tmax, u.fan2_origin, u.fan2_dir_red, u.fan2_dir_violet, u.fan2_lam_lo) * u.fan_w2;
  }
  return glow;
}

fn has_nan(v: vec3<f32>) -> bool {
  return any((bitcast<vec3<u32>>(v) & vec3<u32>(0x7fffffffu)) > vec3<u32>(0x7f800000u));
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= u.width || gid.y >= u.height) {
    return;
  }
  solid = Solid(u.shape, max(u.prism_sides, 3u), u.prism_roll, u.prism_radius, u.prism_half_len, u.prism_bevel,
                cos(u.prism_yaw), sin(u.prism_yaw));
  let pixel = gid.x + gid.y * u.width;
  rng_state = pcg(pixel + u.seed * 9781u);
  let j1 = rand();
  let j2 = rand();
  let size = vec2<f32>(f32(u.width), f32(u.height));
  let uv = (vec2<f32>(f32(gid.x), f32(gid.y)) + vec2<f32>(j1, j2)) / size;
  let ndc = uv * 2.0 - 1.0;
  let aspect = size.x / size.y;
  let rd = normalize(u.cam_fwd + u.cam_right * (ndc.x * aspect * u.tan_half_fov) - u.cam_up * (ndc.y * u.tan_half_fov));
  let lambda = mix(u.beam_lo_nm, u.beam_hi_nm, rand());
  var rgb = trace(u.cam_pos, rd, lambda);
  if (darkside()) {
    let h = hit_solid(u.cam_pos - u.prism_center, rd);
    let t_floor = wall_distance(u.cam_pos, rd, 0.0);
    let t0 = min(select(INF, h.t, h.hit), t_floor);
    let t_inside = select(0.0, t_floor, h.hit);
    rgb += darkside_glow(u.cam_pos, rd, t0, t_inside);
  }
  var sum = accum[pixel];
  if (u.frame_index == 0u) {
    sum = vec4<f32>(0.0);
  }
  var add = max(rgb, vec3<f32>(0.0));
  if (has_nan(rgb)) {
    add = vec3<f32>(0.0);
  }
  accum[pixel] = sum + vec4<f32>(add, 1.0);
}
