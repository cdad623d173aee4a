// One deck of broken cumulus under a sky and a sun, seen from the ground,
// with two light transports over the same density field:
//   mode 0, march: a fixed-step ray march with jittered shadow taps, a
//     three-octave multiple-scattering approximation and an analytic sky
//     ambient;
//   mode 1, path: volumetric path tracing by delta tracking, Henyey-Greenstein
//     scattering and next-event estimation to the sun by ratio tracking.
// The world is z-up. Each invocation adds `batch` samples of one pixel to
// its running sum; sample s re-derives its seed from frame_index + s, so the
// batch size never changes the image.

struct CloudUniforms {
  cam_pos: vec3<f32>,
  tan_half_fov: f32,
  cam_fwd: vec3<f32>,
  exposure: f32,
  cam_right: vec3<f32>,
  sigma: f32,  // extinction at density 1, also the tracking majorant
  cam_up: vec3<f32>,
  g: f32,
  sun_dir: vec3<f32>,
  albedo: f32,
  sun_rad: vec3<f32>,
  mode: u32,
  width: u32,
  height: u32,
  frame_index: u32,
  seed: u32,
  batch: u32,
  pad0: u32,
  pad1: u32,
  pad2: u32,
}

@group(0) @binding(0) var<uniform> u: CloudUniforms;
// One vec4 per pixel, rows from the top: rgb radiance sum, sample count.
@group(0) @binding(1) var<storage, read_write> accum: array<vec4<f32>>;

const CLOUD_PI: f32 = 3.14159265;
const Z0: f32 = 6.0;
const Z1: f32 = 16.0;
const FAR: f32 = 300.0;
const MARCH_STEPS: u32 = 96u;
const SHADOW_TAPS: u32 = 6u;
const MAX_BOUNCES: u32 = 6u;
const HORIZON: vec3<f32> = vec3<f32>(0.42, 0.62, 0.86);
const OVERHEAD: vec3<f32> = vec3<f32>(0.03, 0.13, 0.50);
const SKY_STRENGTH: f32 = 0.8;
// The smallest positive 1 - rand() can be short of zero: rand() may round
// up to exactly 1, and the free-flight distance must stay finite.
const MIN_SURVIVAL: f32 = 5.9604645e-8;

// The renderer's own random stream: an LCG state whose every step is
// passed through the PCG output permutation.
var<private> cloud_rng: u32;

fn cloud_rand() -> f32 {
  cloud_rng = cloud_rng * 747796405u + 2891336453u;
  var w = ((cloud_rng >> ((cloud_rng >> 28u) + 4u)) ^ cloud_rng) * 277803737u;
  w = (w >> 22u) ^ w;
  return f32(w) / 4294967296.0;
}

fn seed_sample(x: u32, y: u32, s: u32) {
  let seed = (u.frame_index + s) * 2654435769u + 1u;
  cloud_rng = (y * u.width + x) ^ (seed * 2654435761u);
  cloud_rng = cloud_rng * 747796405u + 2891336453u;
}

// An exponential free-flight distance at unit extinction.
fn free_flight() -> f32 {
  return -log(max(1.0 - cloud_rand(), MIN_SURVIVAL));
}

// ---------------------------------------------------------------------------
// Density field
// ---------------------------------------------------------------------------

fn h3(i: vec3<i32>) -> f32 {
  var n = (u32(i.x) * 1597334677u) ^ (u32(i.y) * 3812015801u) ^ (u32(i.z) * 2798796415u);
  n = n ^ (n >> 16u);
  n = n * 0x7FEB352Du;
  n = n ^ (n >> 15u);
  n = n * 0x846CA68Bu;
  n = n ^ (n >> 16u);
  return f32(n) / 4294967295.0;
}

// Value noise in [0, 1] over the lattice cell of p, quintic fade.
fn vnoise(p: vec3<f32>) -> f32 {
  let fl = floor(p);
  let i = vec3<i32>(fl);
  let f = p - fl;
  let q = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
  let c000 = h3(i);
  let c100 = h3(i + vec3<i32>(1, 0, 0));
  let c010 = h3(i + vec3<i32>(0, 1, 0));
  let c110 = h3(i + vec3<i32>(1, 1, 0));
  let c001 = h3(i + vec3<i32>(0, 0, 1));
  let c101 = h3(i + vec3<i32>(1, 0, 1));
  let c011 = h3(i + vec3<i32>(0, 1, 1));
  let c111 = h3(i + vec3<i32>(1, 1, 1));
  let x00 = mix(c000, c100, q.x);
  let x10 = mix(c010, c110, q.x);
  let x01 = mix(c001, c101, q.x);
  let x11 = mix(c011, c111, q.x);
  return mix(mix(x00, x10, q.y), mix(x01, x11, q.y), q.z);
}

fn fbm(p: vec3<f32>, octaves: u32) -> f32 {
  var sum = 0.0;
  var a = 0.5;
  var q = p;
  for (var o = 0u; o < octaves; o++) {
    sum += a * vnoise(q);
    q = q * 2.13 + vec3<f32>(11.7, 5.3, 7.1);
    a *= 0.5;
  }
  return sum;
}

fn remap01(v: f32, lo: f32, hi: f32) -> f32 {
  return clamp((v - lo) / max(hi - lo, 1e-5), 0.0, 1.0);
}

// Cloud density at p, in [0, 1]: coverage from a 2-D pattern, then shape
// and detail erosion; zero outside the deck.
fn density(p: vec3<f32>) -> f32 {
  if (!(p.z >= Z0 && p.z <= Z1)) {
    return 0.0;
  }
  let h = (p.z - Z0) / (Z1 - Z0);
  let profile = smoothstep(0.0, 0.18, h) * (1.0 - smoothstep(0.45, 1.0, h));
  let cov = fbm(vec3<f32>(0.05 * p.x, 0.05 * p.y, 7.31), 4u);
  var d = remap01(cov, 0.50, 0.68) * profile;
  if (d < 1e-3) {
    return 0.0;
  }
  let s = fbm(0.11 * p, 5u);
  d = remap01(d, (1.0 - s) * 0.55, 1.0);
  if (d < 1e-3) {
    return 0.0;
  }
  let e = fbm(0.42 * p, 3u);
  return remap01(d, e * 0.28, 1.0);
}

// The ray's parameter range inside the deck; a miss has t1 <= t0.
fn slab(ro: vec3<f32>, rd: vec3<f32>) -> vec2<f32> {
  if (abs(rd.z) < 1e-5) {
    if (ro.z >= Z0 && ro.z <= Z1) {
      return vec2<f32>(0.0, FAR);
    }
    return vec2<f32>(1.0, 0.0);
  }
  let ta = (Z0 - ro.z) / rd.z;
  let tb = (Z1 - ro.z) / rd.z;
  return vec2<f32>(max(min(ta, tb), 0.0), min(max(ta, tb), FAR));
}

fn sky(d: vec3<f32>) -> vec3<f32> {
  return mix(HORIZON, OVERHEAD, smoothstep(-0.1, 0.45, d.z)) * SKY_STRENGTH;
}

fn hg(g: f32, mu: f32) -> f32 {
  let den = 1.0 + g * g - 2.0 * g * mu;
  return (1.0 - g * g) / (4.0 * CLOUD_PI * den * sqrt(max(den, 1e-4)));
}

fn phase_dual(g: f32, mu: f32) -> f32 {
  return 0.8 * hg(g, mu) + 0.2 * hg(-0.15, mu);
}

// ---------------------------------------------------------------------------
// March transport
// ---------------------------------------------------------------------------

// Optical depth towards the sun from p, from jittered taps.
fn sun_depth(p: vec3<f32>) -> f32 {
  let lmax = max(min(slab(p, u.sun_dir).y, 16.0), 0.0);
  let seg = lmax / f32(SHADOW_TAPS);
  var od = 0.0;
  for (var i = 0u; i < SHADOW_TAPS; i++) {
    let t = (f32(i) + cloud_rand()) * seg;
    od += density(p + u.sun_dir * t) * seg * u.sigma;
  }
  return od;
}

fn march(ro: vec3<f32>, rd: vec3<f32>) -> vec3<f32> {
  var colour = vec3<f32>(0.0);
  var tr = 1.0;
  let range = slab(ro, rd);
  if (range.y > range.x) {
    let dt = (range.y - range.x) / f32(MARCH_STEPS);
    var t = range.x + cloud_rand() * dt;
    let mu = dot(rd, u.sun_dir);
    let ambient_sky = mix(HORIZON, OVERHEAD, 0.35) * SKY_STRENGTH * (0.42 / CLOUD_PI);
    for (var i = 0u; i < MARCH_STEPS; i++) {
      let p = ro + rd * t;
      let d = density(p);
      if (d > 1e-3) {
        let st = u.sigma * d;
        let ss = st * u.albedo;
        let od = sun_depth(p);
        // Multiple scattering as octaves of ever softer, more forward-flat
        // and less extinguished single scattering.
        var sun = 0.0;
        var w = 1.0;
        var gg = u.g;
        var ext = 1.0;
        for (var o = 0u; o < 3u; o++) {
          sun += w * phase_dual(gg, mu) * exp(-od * ext);
          w *= 0.62;
          gg *= 0.6;
          ext *= 0.35;
        }
        let h = (p.z - Z0) / (Z1 - Z0);
        let ambient = ambient_sky * (0.3 + 0.7 * h);
        let src = ss * (u.sun_rad * sun + ambient);
        let step = exp(-st * dt);
        // In-scattering integrated exactly over a step of constant density.
        colour += tr * (src - src * step) / max(st, 1e-5);
        tr *= step;
        if (tr < 1e-3) {
          break;
        }
      }
      t += dt;
    }
  }
  return colour + tr * sky(rd);
}

// ---------------------------------------------------------------------------
// Path transport
// ---------------------------------------------------------------------------

// Transmittance from p towards the sun, by ratio tracking. A walk that runs
// out of steps keeps the transmittance it has reached.
fn sun_transmittance(p: vec3<f32>) -> f32 {
  let range = slab(p, u.sun_dir);
  var tr = 1.0;
  if (!(range.y > range.x)) {
    return tr;
  }
  var t = range.x;
  for (var i = 0u; i < 512u; i++) {
    t += free_flight() / u.sigma;
    if (t >= range.y) {
      break;
    }
    tr *= 1.0 - density(p + u.sun_dir * t);
    if (tr < 3e-3) {
      return 0.0;
    }
  }
  return tr;
}

// A direction scattered from w by the Henyey-Greenstein lobe of g.
fn sample_hg(w: vec3<f32>, g: f32) -> vec3<f32> {
  let r1 = cloud_rand();
  var cos_t = 1.0 - 2.0 * r1;
  if (abs(g) >= 1e-3) {
    let s = (1.0 - g * g) / (1.0 - g + 2.0 * g * r1);
    cos_t = (1.0 + g * g - s * s) / (2.0 * g);
  }
  cos_t = clamp(cos_t, -1.0, 1.0);
  let sin_t = sqrt(max(0.0, 1.0 - cos_t * cos_t));
  let phi = 2.0 * CLOUD_PI * cloud_rand();
  let axis = select(vec3<f32>(0.0, 0.0, 1.0), vec3<f32>(1.0, 0.0, 0.0), abs(w.z) > 0.9);
  let a = normalize(cross(axis, w));
  let b = cross(w, a);
  return normalize(a * (sin_t * cos(phi)) + b * (sin_t * sin(phi)) + w * cos_t);
}

fn path(ro_in: vec3<f32>, rd_in: vec3<f32>) -> vec3<f32> {
  var ro = ro_in;
  var rd = rd_in;
  var tp = 1.0;  // the albedo is grey: a scalar throughput
  var radiance = vec3<f32>(0.0);
  for (var bounce = 0u; bounce < MAX_BOUNCES; bounce++) {
    // Free flight by delta tracking; sigma bounds the extinction, so it is
    // the majorant. A walk that runs out of steps leaves to the sky.
    var collided = false;
    var p = ro;
    let range = slab(ro, rd);
    if (range.y > range.x) {
      var t = range.x;
      for (var i = 0u; i < 1024u; i++) {
        t += free_flight() / u.sigma;
        if (t >= range.y) {
          break;
        }
        p = ro + rd * t;
        if (cloud_rand() < density(p)) {
          collided = true;
          break;
        }
      }
    }
    if (!collided) {
      radiance += tp * sky(rd);
      break;
    }
    let tr = sun_transmittance(p);
    if (tr > 0.0) {
      radiance += tp * u.albedo * hg(u.g, dot(rd, u.sun_dir)) * tr * u.sun_rad;
    }
    tp *= u.albedo;
    rd = sample_hg(rd, u.g);
    ro = p;
    if (bounce >= 3u) {
      let q = clamp(tp, 0.05, 0.95);
      if (cloud_rand() > q) {
        break;
      }
      tp /= q;
    }
  }
  return radiance;
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= u.width || gid.y >= u.height) {
    return;
  }
  let index = gid.y * u.width + gid.x;
  var sum = accum[index];
  let aspect = f32(u.width) / f32(u.height);
  for (var s = 0u; s < max(u.batch, 1u); s++) {
    seed_sample(gid.x, gid.y, s);
    let jx = cloud_rand();
    let jy = cloud_rand();
    let px = ((f32(gid.x) + jx) / f32(u.width) * 2.0 - 1.0) * u.tan_half_fov * aspect;
    let py = (1.0 - (f32(gid.y) + jy) / f32(u.height) * 2.0) * u.tan_half_fov;
    let rd = normalize(u.cam_fwd + u.cam_right * px + u.cam_up * py);
    var c: vec3<f32>;
    if (u.mode == 1u) {
      c = path(u.cam_pos, rd);
    } else {
      c = march(u.cam_pos, rd);
    }
    // A sample that is not a number adds nothing but still counts.
    let finite = all(c == c) && all(abs(c) < vec3<f32>(3.0e38));
    sum += vec4<f32>(select(vec3<f32>(0.0), c, finite), 1.0);
  }
  accum[index] = sum;
}
