// The pieces every tracer shader shares: constants, the random-number hash
// and its stream, the spectral functions (Sellmeier index, wavelength to
// colour), Fresnel, tangent frames, the GGX specular and the two direction
// samplers. WGSL has no include: the program compiles this text in front of
// each shader that uses it.
//
// Rules kept throughout: every draw from the stream is made in a fixed
// order, so the same seed gives the same path; and no function here turns
// a finite input into NaN.

const PI: f32 = 3.14159265;
const TAU: f32 = 6.28318531;
const INF: f32 = 1e30;
const EPS: f32 = 3e-4;  // ray offset and minimum hit distance

// The invocation's random stream. Seeded once per sample.
var<private> rng_state: u32;

// PCG RXS-M-XS 32-bit hash; all arithmetic wraps.
fn pcg(v: u32) -> u32 {
  let state = v * 747796405u + 2891336453u;
  let word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

// The next number of the stream, in [0, 1] (the largest states round up to
// exactly 1 in the conversion).
fn rand() -> f32 {
  rng_state = pcg(rng_state);
  return f32(rng_state) * (1.0 / 4294967296.0);
}

// Sellmeier index of refraction at `lambda_nm`, from coefficients B1..B3 and
// C1..C3 (square micrometres). Where the curve has no real index (at or past
// one of its poles, or not finite) the index is 1: no refraction at all.
fn ior(lambda_nm: f32, b: vec3<f32>, c: vec3<f32>) -> f32 {
  let l2 = (lambda_nm / 1000.0) * (lambda_nm / 1000.0);
  let n2 = 1.0 + b.x * l2 / (l2 - c.x) + b.y * l2 / (l2 - c.y) + b.z * l2 / (l2 - c.z);
  return select(1.0, sqrt(n2), n2 > 0.0 && n2 < 1e6);
}

// One lobe of the piecewise-Gaussian colour-matching fit: s1 below the mean,
// s2 above it.
fn cie_lobe(x: f32, mu: f32, s1: f32, s2: f32) -> f32 {
  let t = (x - mu) / select(s2, s1, x < mu);
  return exp(-0.5 * t * t);
}

// CIE 1931 colour-matching functions, multi-lobe fit (Wyman, Sloan and
// Shirley).
fn wavelength_to_xyz(w: f32) -> vec3<f32> {
  let x = 1.056 * cie_lobe(w, 599.8, 37.9, 31.0) + 0.362 * cie_lobe(w, 442.0, 16.0, 26.7) -
          0.065 * cie_lobe(w, 501.1, 20.4, 26.2);
  let y = 0.821 * cie_lobe(w, 568.8, 46.9, 40.5) + 0.286 * cie_lobe(w, 530.9, 16.3, 31.1);
  let z = 1.217 * cie_lobe(w, 437.0, 11.8, 36.0) + 0.681 * cie_lobe(w, 459.0, 26.0, 13.8);
  return vec3<f32>(x, y, z);
}

// XYZ to linear sRGB (D65).
fn xyz_to_srgb_linear(c: vec3<f32>) -> vec3<f32> {
  return vec3<f32>(3.2406 * c.x - 1.5372 * c.y - 0.4986 * c.z,
                   -0.9689 * c.x + 1.8758 * c.y + 0.0415 * c.z,
                   0.0557 * c.x - 0.2040 * c.y + 1.0570 * c.z);
}

// The colour one sampled wavelength carries: three times its sRGB value (so
// that one wavelength stands for the whole band), negative lobes cut. Its
// band average is not white (about (1.60, 1.05, 0.99) over 390-720 nm): a
// tracer scales it by per-channel gains that make the average (1, 1, 1).
fn wavelength_rgb(w: f32) -> vec3<f32> {
  return max(xyz_to_srgb_linear(wavelength_to_xyz(w)) * 3.0, vec3<f32>(0.0));
}

// Exact unpolarised Fresnel reflectance of a dielectric interface; 1 under
// total internal reflection.
fn fresnel_dielectric(cos_i: f32, eta_i: f32, eta_t: f32) -> f32 {
  let s = eta_i / eta_t * sqrt(max(0.0, 1.0 - cos_i * cos_i));
  if (s >= 1.0) {
    return 1.0;
  }
  let cos_t = sqrt(max(0.0, 1.0 - s * s));
  let rs = (eta_i * cos_i - eta_t * cos_t) / (eta_i * cos_i + eta_t * cos_t);
  let rp = (eta_i * cos_t - eta_t * cos_i) / (eta_i * cos_t + eta_t * cos_i);
  return 0.5 * (rs * rs + rp * rp);
}

// A tangent frame around the unit vector n: columns (t, b, n).
fn basis(n: vec3<f32>) -> mat3x3<f32> {
  let a = select(vec3<f32>(1.0, 0.0, 0.0), vec3<f32>(0.0, 1.0, 0.0), abs(n.x) > 0.9);
  let t = normalize(cross(a, n));
  let b = cross(n, t);
  return mat3x3<f32>(t, b, n);
}

// v at unit length, or `fallback` when v is too short to have a direction.
fn normalize_or(v: vec3<f32>, fallback: vec3<f32>) -> vec3<f32> {
  let l2 = dot(v, v);
  return select(fallback, v * inverseSqrt(l2), l2 > 1e-24);
}

// x to the fifth, the Schlick falloff.
fn pow5(x: f32) -> f32 {
  let x2 = x * x;
  return x2 * x2 * x;
}

fn schlick(f0: vec3<f32>, c: f32) -> vec3<f32> {
  return f0 + (vec3<f32>(1.0) - f0) * pow5(1.0 - c);
}

// smoothstep written out, so that reversed edges (e0 > e1) fall smoothly from
// 1 to 0 as the formula says, and equal edges give a hard step at e0 instead
// of a division by zero.
fn sstep(e0: f32, e1: f32, x: f32) -> f32 {
  if (e0 == e1) {
    return select(0.0, 1.0, x >= e0);
  }
  let t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// GGX (Trowbridge-Reitz) microfacet specular response for light direction l
// seen from v.
fn ggx_eval(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, rough: f32, f0: vec3<f32>) -> vec3<f32> {
  let h = normalize_or(v + l, n);
  let nv = max(dot(n, v), 1e-4);
  let nl = max(dot(n, l), 1e-4);
  let nh = max(dot(n, h), 0.0);
  let vh = max(dot(v, h), 0.0);
  let a = max(rough * rough, 1e-3);
  let a2 = a * a;
  let den = nh * nh * (a2 - 1.0) + 1.0;
  let d = a2 / (PI * den * den);
  let k = a * 0.5;
  let g = nv / (nv * (1.0 - k) + k) * (nl / (nl * (1.0 - k) + k));
  return schlick(f0, vh) * (d * g / (4.0 * nv * nl));
}

// A direction from the power-cosine lobe of exponent e around the unit
// direction m (two draws: elevation, then azimuth). Negative exponents count
// as 0 (a cosine lobe).
fn powcos_dir(m: vec3<f32>, e: f32) -> vec3<f32> {
  let cos_t = pow(rand(), 1.0 / (max(e, 0.0) + 1.0));
  let sin_t = sqrt(max(0.0, 1.0 - cos_t * cos_t));
  let phi = TAU * rand();
  return basis(m) * vec3<f32>(sin_t * cos(phi), sin_t * sin(phi), cos_t);
}

// A cosine-weighted direction in the hemisphere about the unit normal n (two
// draws: elevation, then azimuth).
fn cosine_dir(n: vec3<f32>) -> vec3<f32> {
  let cos_t = sqrt(rand());
  let sin_t = sqrt(max(0.0, 1.0 - cos_t * cos_t));
  let phi = TAU * rand();
  return basis(n) * vec3<f32>(sin_t * cos(phi), sin_t * sin(phi), cos_t);
}
