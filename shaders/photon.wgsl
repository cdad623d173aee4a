// Photon pass of the optical bench: photons leave the beam, refract
// through the solid at their own wavelength and are splatted into the
// caustic grid on the wall with atomic fixed-point adds (4096 steps per
// unit of energy). Reflected photons are absorbed, keeping the spectrum
// clean. Counters saturate instead of wrapping.

struct PhotonUniforms {
  sellmeier_b: vec3<f32>,
  prism_radius: f32,
  sellmeier_c: vec3<f32>,
  prism_half_len: f32,
  prism_sides: u32,
  prism_roll: f32,
  photons_per_dispatch: u32,
  seed: u32,
  beam_origin: vec3<f32>,
  beam_radius: f32,
  beam_dir: vec3<f32>,
  beam_lo_nm: f32,
  beam_hi_nm: f32,
  divergence: f32,
  _pad0: vec2<f32>,
  wall_point: vec3<f32>,
  wall_half_u: f32,
  wall_normal: vec3<f32>,
  wall_half_v: f32,
  wall_res_u: u32,
  wall_res_v: u32,
  shape: u32,
  _pad1: u32,
  prism_center: vec3<f32>,
  prism_bevel: f32,
}

@group(0) @binding(0) var<uniform> u: PhotonUniforms;
@group(0) @binding(1) var<storage, read_write> caustic: array<atomic<u32>>;

const FIXED: f32 = 4096.0;

// Adds v to a counter, holding it at the largest value once it would wrap.
fn add_saturating(i: u32, v: u32) {
  if (v == 0u) {
    return;
  }
  let old = atomicAdd(&caustic[i], v);
  if (old + v < old) {
    atomicMax(&caustic[i], 0xffffffffu);
  }
}

@compute @workgroup_size(64, 1, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let id = gid.x;
  if (id >= u.photons_per_dispatch) {
    return;
  }
  solid = Solid(u.shape, max(u.prism_sides, 3u), u.prism_roll, u.prism_radius, u.prism_half_len, u.prism_bevel,
                1.0, 0.0);
  rng_state = pcg(id + u.seed * 2654435761u);
  let lambda = mix(u.beam_lo_nm, u.beam_hi_nm, rand());
  let power = max(xyz_to_srgb_linear(wavelength_to_xyz(lambda)), vec3<f32>(0.0));

  let r = sqrt(rand()) * u.beam_radius;
  let a = TAU * rand();
  let frame = basis(u.beam_dir);
  var ro = u.beam_origin + frame[0] * (r * cos(a)) + frame[1] * (r * sin(a));
  let jz = (rand() + rand() + rand() + rand() - 2.0) * u.divergence * 0.5;
  var rd = normalize_or(u.beam_dir + vec3<f32>(0.0, 0.0, jz), u.beam_dir);

  let n_glass = ior(lambda, u.sellmeier_b, u.sellmeier_c);
  for (var bounce = 0u; bounce < 6u; bounce += 1u) {
    let h = hit_solid(ro - u.prism_center, rd);
    if (!h.hit) {
      break;
    }
    let p = ro + rd * h.t;
    let entering = dot(rd, h.n) < 0.0;
    let eta_i = select(n_glass, 1.0, entering);
    let eta_t = select(1.0, n_glass, entering);
    let nf = select(-h.n, h.n, entering);
    let cos_i = -dot(rd, nf);
    let refl = fresnel_dielectric(cos_i, eta_i, eta_t);
    let refr = refract(rd, nf, eta_i / eta_t);
    let xi = rand();
    if (dot(refr, refr) == 0.0 || !(xi > refl)) {
      return;  // a reflection: the stray is absorbed
    }
    rd = refr;
    ro = p + rd * 1e-3;
  }

  let denom = dot(rd, u.wall_normal);
  if (abs(denom) < 1e-6) {
    return;
  }
  let t = dot(u.wall_point - ro, u.wall_normal) / denom;
  if (!(t > 0.0)) {
    return;
  }
  let spot = wall_spot(ro + rd * t, u.wall_point, u.wall_normal, u.wall_half_u, u.wall_half_v, u.wall_res_u,
                       u.wall_res_v);
  if (!spot.on) {
    return;
  }
  let base = spot.texel * 3u;
  add_saturating(base, u32(power.r * FIXED));
  add_saturating(base + 1u, u32(power.g * FIXED));
  add_saturating(base + 2u, u32(power.b * FIXED));
}
