// The mesh tracer's world around the subject: noise, the environments seen
// by rays that leave the scene, the softbox panels, the sun of the paper
// set with its gobo, and the volumes composited on camera rays (teal smoke,
// the explosion). Compiled after the tracer's interface and the prelude.

// ---------------------------------------------------------------------------
// Noise. All values lie in [-1, 1]; the fractal sums of four octaves with
// amplitudes 1/2 .. 1/16 therefore stay within +-0.9375, a bound the
// volumes use to skip work that cannot change a pixel.
// ---------------------------------------------------------------------------

fn hash33(p: vec3<f32>) -> vec3<f32> {
  let q = vec3<f32>(dot(p, vec3<f32>(127.1, 311.7, 74.7)), dot(p, vec3<f32>(269.5, 183.3, 246.1)),
                    dot(p, vec3<f32>(113.5, 271.9, 124.6)));
  return 2.0 * fract(sin(q) * 43758.5453) - 1.0;
}

// hash33(p).x alone: the value noise reads only that component.
fn hash33_x(p: vec3<f32>) -> f32 {
  return 2.0 * fract(sin(dot(p, vec3<f32>(127.1, 311.7, 74.7))) * 43758.5453) - 1.0;
}

fn vnoise3(p: vec3<f32>) -> f32 {
  let i = floor(p);
  let f = fract(p);
  let w = f * f * (3.0 - 2.0 * f);
  let x00 = mix(hash33_x(i), hash33_x(i + vec3<f32>(1.0, 0.0, 0.0)), w.x);
  let x10 = mix(hash33_x(i + vec3<f32>(0.0, 1.0, 0.0)), hash33_x(i + vec3<f32>(1.0, 1.0, 0.0)), w.x);
  let x01 = mix(hash33_x(i + vec3<f32>(0.0, 0.0, 1.0)), hash33_x(i + vec3<f32>(1.0, 0.0, 1.0)), w.x);
  let x11 = mix(hash33_x(i + vec3<f32>(0.0, 1.0, 1.0)), hash33_x(i + vec3<f32>(1.0, 1.0, 1.0)), w.x);
  return mix(mix(x00, x10, w.y), mix(x01, x11, w.y), w.z);
}

fn fbm3(p: vec3<f32>) -> f32 {
  var sum = 0.0;
  var a = 0.5;
  var f = 1.0;
  for (var o = 0; o < 4; o += 1) {
    sum += a * vnoise3(p * f);
    a *= 0.5;
    f *= 2.03;
  }
  return sum;
}

fn turb3(p: vec3<f32>) -> f32 {
  var sum = 0.0;
  var a = 0.5;
  var f = 1.0;
  for (var o = 0; o < 5; o += 1) {
    sum += a * abs(vnoise3(p * f));
    a *= 0.5;
    f *= 2.03;
  }
  return sum;
}

fn fbm3_oct(p_in: vec3<f32>, oct: i32) -> f32 {
  var p = p_in;
  var sum = 0.0;
  var a = 0.5;
  for (var o = 0; o < oct; o += 1) {
    sum += a * vnoise3(p);
    p *= 2.02;
    a *= 0.5;
  }
  return sum;
}

fn hash2(p: vec2<f32>) -> f32 {
  return 2.0 * fract(sin(dot(p, vec2<f32>(127.1, 311.7))) * 43758.5453) - 1.0;
}

fn vnoise2(p: vec2<f32>) -> f32 {
  let i = floor(p);
  let f = fract(p);
  let w = f * f * (3.0 - 2.0 * f);
  let a = mix(hash2(i), hash2(i + vec2<f32>(1.0, 0.0)), w.x);
  let b = mix(hash2(i + vec2<f32>(0.0, 1.0)), hash2(i + vec2<f32>(1.0, 1.0)), w.x);
  return mix(a, b, w.y);
}

fn fbm2(p: vec2<f32>) -> f32 {
  var sum = 0.0;
  var a = 0.5;
  var f = 1.0;
  for (var o = 0; o < 4; o += 1) {
    sum += a * vnoise2(p * f);
    a *= 0.5;
    f *= 2.13;
  }
  return sum;
}

// Largest |fbm2| and |fbm3| (see above), with room for rounding.
const FBM_BOUND: f32 = 0.95;

// ---------------------------------------------------------------------------
// Environments
// ---------------------------------------------------------------------------

// The teal smoke backdrop of the void studio, layered over the studio
// colour c. At smoke_t 0 the room is empty (fill 0) and the smoke comes in
// from the top as smoke_t grows.
fn smoke_backdrop(dir: vec3<f32>, c: vec3<f32>) -> vec3<f32> {
  let d = normalize(dir);
  let t = u.smoke_t;
  let dr = vec2<f32>(t * 0.5, t * 0.12);
  let fill = sstep(0.0, 2.2, t);
  let behind = sstep(0.25, -0.55, dir.z);
  let edge = fbm2(vec2<f32>(d.x, d.z) * 2.6 + dr * 0.5) * 0.42;
  let front = mix(0.75, -0.85, fill) + edge;
  let reveal = sstep(front, front + 0.35, dir.y);
  var out = c * fill;
  let shown = behind * reveal;
  // The clouds and the bloom are both scaled by `shown`: where it is 0 they
  // cannot add anything.
  if (shown > 0.0) {
    let uv = vec2<f32>(atan2(d.x, -d.z) * 1.7, d.y * 2.3 + 0.6) + dr;
    let w = vec2<f32>(fbm2(uv * 0.85 + vec2<f32>(1.7, 0.3) + dr * 0.6),
                      fbm2(uv * 0.85 + vec2<f32>(4.2, 2.1) - dr * 0.6));
    let cloud = fbm2(uv * 1.25 + w * 1.7);
    let wisp = sstep(0.52, 0.95, cloud);
    out += u.env_tint * 2.4 * wisp * shown;
    let b1 = normalize(vec3<f32>(0.55, 0.28, -1.0));
    let db = d - b1;
    out += u.back_hi * 3.5 * exp(-4.5 * dot(db, db)) * shown;
  }
  return out;
}

// What a ray sees when it leaves the scene along dir (also the ambient and
// reflection terms of the materials).
fn env(dir: vec3<f32>) -> vec3<f32> {
  if (u.set_mode == 1u) {
    // A seamless paper studio: a dome from the floor colour to white.
    let up = clamp(dir.y, -1.0, 1.0);
    let above = sstep(-0.05, 0.85, up);
    let dome = mix(u.floor_tint * 1.15, vec3<f32>(1.0), above * above);
    let u2 = clamp(up, 0.0, 1.0) * clamp(up, 0.0, 1.0);
    let hi = u2 * u2 * u2 * 1.6;
    return (dome + hi) * (0.55 + 0.45 * u.sun_ambient * 2.0);
  }
  if (u.bg_vertical > 0.5) {
    // The product cyclorama.
    let up = clamp(dir.y * 0.5 + 0.5, 0.0, 1.0);
    let grad = mix(u.back_lo, u.back_hi, up * up);
    let sky = u.env_tint * (0.4 + 0.6 * up) * sstep(-0.2, 0.7, dir.z);
    return grad + sky;
  }
  // The void studio: a tent of light on the camera side (+z) and a glow band
  // on the horizon behind the subject.
  let side = sstep(-0.1, 0.55, dir.z);
  let vert = 0.55 + 0.45 * clamp(dir.y * 0.6 + 0.5, 0.0, 1.0);
  let tent = u.env_tint * side * vert;
  let away = sstep(0.05, 0.60, -dir.z);
  let q = dir.x * dir.x + 9.0 * dir.y * dir.y;
  let core = select(0.0, exp(-0.5 * u.back_pow * q), dir.z <= 0.0);
  var c = tent + mix(u.back_lo, u.back_hi, core) * away;
  if (u.set_mode == 0u && u.back_hi.x + u.back_hi.y + u.back_hi.z > 1e-4) {
    c = smoke_backdrop(dir, c);
  }
  return c;
}

// A soft-edged rectangular panel of the procedural studio, in direction
// space: centre direction c, axes right and up, half-sizes hw and hh.
fn panel(dir: vec3<f32>, c: vec3<f32>, right: vec3<f32>, up: vec3<f32>, hw: f32, hh: f32, soft: f32) -> f32 {
  let d = normalize(dir);
  if (dot(d, normalize(c)) < 0.2) {
    return 0.0;
  }
  let x = dot(d, right) / hw;
  let y = dot(d, up) / hh;
  let mx = 1.0 - sstep(1.0 - soft, 1.0 + soft, abs(x));
  let my = 1.0 - sstep(1.0 - soft, 1.0 + soft, abs(y));
  return mx * my * (0.75 + 0.25 * (0.5 - 0.5 * y));
}

// A dark cobalt room with a key and a fill softbox: what polished metals
// reflect.
fn studio_env(dir: vec3<f32>) -> vec3<f32> {
  let d = normalize(dir);
  let up01 = clamp(d.y * 0.5 + 0.5, 0.0, 1.0);
  let kr = vec3<f32>(0.0, 0.0, 1.0);
  let ku = vec3<f32>(0.0, 1.0, 0.0);
  var c = mix(vec3<f32>(0.006, 0.015, 0.038), vec3<f32>(0.05, 0.09, 0.19), up01 * up01);
  c += vec3<f32>(5.0, 5.1, 5.4) * panel(d, vec3<f32>(-0.60, 0.60, 0.53), kr, ku, 0.32, 0.62, 0.40);
  c += vec3<f32>(0.45, 0.50, 0.66) * panel(d, vec3<f32>(0.72, 0.05, 0.70), kr, ku, 0.22, 0.55, 0.45);
  let floorband = sstep(-0.85, -0.35, d.y) * (1.0 - sstep(-0.35, 0.02, d.y));
  c += vec3<f32>(0.28, 0.36, 0.55) * floorband;
  return c;
}

// ---------------------------------------------------------------------------
// Softboxes
// ---------------------------------------------------------------------------

// The squared length of a panel's cross(u, v) below which it has no area:
// such a panel has no facing, emits nothing, is never hit and never sampled.
const PANEL_MIN_AREA2: f32 = 1e-24;

struct LightHit {
  t: f32,
  emit: vec3<f32>,
  hit: bool,
}

// The nearest emitting face in front of the ray, closer than tmax.
fn hit_lights(ro: vec3<f32>, rd: vec3<f32>, tmax: f32) -> LightHit {
  var best = LightHit(tmax, vec3<f32>(0.0), false);
  for (var i = 0u; i < min(u.light_count, 4u); i += 1u) {
    let l = u.lights[i];
    let c = cross(l.u, l.v);
    let c2 = dot(c, c);
    if (!(c2 > PANEL_MIN_AREA2)) {
      continue;
    }
    let n = c * inverseSqrt(c2);
    let denom = dot(rd, n);
    if (denom > -1e-6) {
      continue;  // the back of the panel, or edge-on
    }
    let t = dot(l.pos - ro, n) / denom;
    if (!(t >= EPS && t < best.t)) {
      continue;
    }
    let q = ro + rd * t - l.pos;
    let lu = length(l.u);
    let lv = length(l.v);
    if (abs(dot(q, l.u / lu)) <= lu && abs(dot(q, l.v / lv)) <= lv) {
      best = LightHit(t, l.emit, true);
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// The paper set: sun through a venetian-blind gobo, paper tooth
// ---------------------------------------------------------------------------

// The direction across the slats: gobo_c.xy at unit length. The knobs'
// default centre (0, 0) names no direction; it means slats across x, as
// (1, 0) does.
fn gobo_across() -> vec2<f32> {
  let c = u.gobo_c.xy;
  let l2 = dot(c, c);
  return select(vec2<f32>(1.0, 0.0), c * inverseSqrt(l2), l2 > 1e-24);
}

// The sun's light let through at p: slat shadows of depth paper.w, inside
// a pool that falls off across the slats from gobo_c.z to gobo_c.w.
fn gobo_mask(p: vec3<f32>) -> f32 {
  let q = vec2<f32>(p.x, p.z);
  let dir = gobo_across();
  let perp = vec2<f32>(-dir.y, dir.x);
  let coord = dot(q, dir);
  let along = dot(q, perp);
  let warp = u.gobo.w * sin(along * 0.16 + coord * 0.05);
  let phase = (coord + warp) * u.gobo.x;
  let tri = abs(fract(phase) * 2.0 - 1.0);
  let slat = sstep(u.gobo.y - u.gobo.z, u.gobo.y + u.gobo.z, tri);
  let lifted = mix(1.0 - u.paper.w, 1.0, slat);
  let pool = 1.0 - sstep(u.gobo_c.z, u.gobo_c.w, coord);
  return lifted * clamp(pool, 0.0, 1.0);
}

// The paper's tooth: the normal n bent by the grain.
fn paper_normal(p: vec3<f32>, n: vec3<f32>) -> vec3<f32> {
  if (u.paper.x <= 0.0) {
    return n;
  }
  let q = vec2<f32>(p.x, p.z) * u.paper.y;
  let d = 0.7;
  let hx = fbm2(q + vec2<f32>(d, 0.0)) - fbm2(q - vec2<f32>(d, 0.0));
  let hz = fbm2(q + vec2<f32>(0.0, d)) - fbm2(q - vec2<f32>(0.0, d));
  return normalize_or(n + vec3<f32>(-hx, 0.0, -hz) * u.paper.x, n);
}

// ---------------------------------------------------------------------------
// Volumes on camera rays
// ---------------------------------------------------------------------------

fn smoke_density(p: vec3<f32>) -> f32 {
  let t = u.smoke_t;
  let drift = vec3<f32>(0.16 * t, 0.05 * t, 0.10 * t);
  var q = p * 0.55 + drift;
  let w1 = vec3<f32>(fbm3(q * 0.7 + vec3<f32>(0.0, 0.28 * t, 1.7)), fbm3(q * 0.7 + vec3<f32>(4.2, 0.20 * t, 2.1)),
                     fbm3(q * 0.7 + vec3<f32>(-2.3, 0.24 * t, 8.8)));
  q = q + w1 * 1.7;
  let dens = sstep(0.16, 0.58, turb3(q * 1.05));
  // A ragged front descending from above.
  let fill = sstep(0.0, 2.2, t);
  let edge = fbm3(vec3<f32>(p.x, 0.0, p.z) * 0.5 + drift) * 3.6;
  let front = mix(9.0, -3.0, fill) + edge;
  let gate = sstep(front, front + 1.4, p.y);
  let d0 = dens * gate;
  // A clearing that opens around the subject once the room is full.
  let breath = sstep(1.9, 3.4, t);
  let rr = length(p - vec3<f32>(-2.1, 3.0, 0.4));
  let r_edge = 7.0 * breath;
  let rim = fbm3(p * 0.6 + drift) * 0.9;
  let clear = sstep(r_edge - 2.0 + rim, r_edge + rim, rr);
  let ring = select(0.0, exp(-0.9 * (rr - r_edge) * (rr - r_edge)), breath >= 0.02);
  return d0 * clear + d0 * ring * 1.4;
}

// The teal smoke along a camera ray up to t_hit: in-scattered light (xyz)
// and transmittance (w). Inactive (0, 1) in the set and with no tent
// colour; then no random number is drawn.
fn smoke_along(ro: vec3<f32>, rd: vec3<f32>, t_hit: f32) -> vec4<f32> {
  if (u.set_mode != 0u || u.env_tint.x + u.env_tint.y + u.env_tint.z < 1e-4) {
    return vec4<f32>(0.0, 0.0, 0.0, 1.0);
  }
  let t0 = 0.2;
  let t1 = min(t_hit, 18.0);
  if (t1 <= t0) {
    return vec4<f32>(0.0, 0.0, 0.0, 1.0);
  }
  let dt = (t1 - t0) / 28.0;
  // The density is zero below the smoke's front, which lies no lower than
  // its base height less the edge noise's bound. Samples reach at most
  // t1 + dt (jitter included). A segment entirely below leaves the sample
  // unchanged; the jitter it would draw is the sample's last.
  let lowest_front = mix(9.0, -3.0, sstep(0.0, 2.2, u.smoke_t)) - 3.6 * FBM_BOUND;
  if (max(ro.y + rd.y * t0, ro.y + rd.y * (t1 + dt)) <= lowest_front) {
    return vec4<f32>(0.0, 0.0, 0.0, 1.0);
  }
  let glow = u.env_tint * 0.42;
  let k = 1.05;
  let key = normalize(vec3<f32>(0.55, 0.85, -0.35));
  let j = rand() * dt;
  var trans = 1.0;
  var light = vec3<f32>(0.0);
  for (var i = 0; i < 28; i += 1) {
    let p = ro + rd * (t0 + j + (f32(i) + 0.5) * dt);
    let sigma = smoke_density(p) * k;
    if (sigma > 1e-4) {
      let a = 1.0 - exp(-sigma * dt);
      let lit = 0.16 + 1.35 * clamp(0.5 + 0.5 * dot(normalize(p - ro), key), 0.0, 1.0);
      light += trans * a * glow * lit;
      trans *= 1.0 - a;
    }
  }
  return vec4<f32>(light, trans);
}

const EXPL_DMAX: f32 = 2.5;
const BURST_SIGMA: f32 = 1.35;  // smoke extinction per unit density
const FIRE_COOL: vec3<f32> = vec3<f32>(1.0, 0.12, 0.02);
const FIRE_MID: vec3<f32> = vec3<f32>(1.0, 0.55, 0.18);
const FIRE_HOT: vec3<f32> = vec3<f32>(1.0, 0.92, 0.75);

struct BurstResult {
  emit: vec3<f32>,
  trans: f32,
}

fn expl_density(p: vec3<f32>) -> f32 {
  let r0 = u.expl.w;
  if (r0 <= 0.0) {
    return 0.0;
  }
  let age = u.expl2.x;
  var q = (p - u.expl.xyz) / r0;
  q.y = q.y / (1.0 + u.expl2.z * age * 1.35);  // a ground burst rises as a column
  let r = length(q);
  if (r > 1.4) {
    return 0.0;
  }
  let n = fbm3_oct(q * (3.4 + 2.4 * age) + vec3<f32>(0.0, -2.2 * age, 0.0), 5);
  var d = sstep(0.55 + 0.85 * n, 0.30, r);
  let holes = fbm3_oct(q * 3.2 + vec3<f32>(7.0, 2.5 * age, 3.0), 4);
  d = d * clamp((holes - 0.35 * age) / max(1.0 - 0.35 * age, 1e-4), 0.0, 1.0);
  let lift = sstep(-1.1, 0.5, q.y + 0.9 * age);
  return clamp(d * lift * (2.5 - 0.4 * age), 0.0, EXPL_DMAX);
}

fn expl_emission(p: vec3<f32>, d: f32) -> vec3<f32> {
  let age = u.expl2.x;
  let r = length((p - u.expl.xyz) / max(u.expl.w, 1e-4));
  let heat = clamp((1.15 - r) * (1.0 - age * age) * d * d * 0.9, 0.0, 1.0);
  let c = mix(FIRE_COOL, FIRE_MID, heat);
  let cc = mix(c, FIRE_HOT, heat * heat);
  return cc * heat * heat * u.expl2.y;
}

// The ray's parameters where it enters and leaves the sphere, or (1, -1).
fn sphere_span(ro: vec3<f32>, rd: vec3<f32>, c: vec3<f32>, rad: f32) -> vec2<f32> {
  let oc = ro - c;
  let b = dot(oc, rd);
  let disc = b * b - (dot(oc, oc) - rad * rad);
  if (disc < 0.0) {
    return vec2<f32>(1.0, -1.0);
  }
  let s = sqrt(disc);
  return vec2<f32>(-b - s, -b + s);
}

// The explosion in front of the first surface at tmax: emitted light and
// transmittance. Deterministic: no random numbers.
fn march_burst(ro: vec3<f32>, rd: vec3<f32>, tmax: f32) -> BurstResult {
  var res = BurstResult(vec3<f32>(0.0), 1.0);
  let r0 = u.expl.w;
  if (r0 <= 0.0) {
    return res;
  }
  let rb = r0 * (1.6 + 2.4 * u.expl2.z);
  let span = sphere_span(ro, rd, u.expl.xyz, rb);
  let t0 = max(span.x, 0.0);
  let t1 = min(span.y, tmax);
  if (t1 <= t0) {
    return res;
  }
  let dt = (t1 - t0) / 56.0;
  for (var i = 0; i < 56; i += 1) {
    let p = ro + rd * (t0 + (f32(i) + 0.5) * dt);
    let d = expl_density(p);
    if (d > 1e-4) {
      res.emit += res.trans * expl_emission(p, d) * dt;
      res.trans *= exp(-d * BURST_SIGMA * dt);
      if (res.trans < 0.003) {
        break;
      }
    }
  }
  return res;
}
