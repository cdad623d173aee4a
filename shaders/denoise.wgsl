// The guided denoiser: an edge-avoiding a-trous wavelet filter over the
// mesh tracer's sums, steered by the guides the tracer summed beside them
// (albedo, shading normal and distance at the first surface seen, and the
// squared brightness of each sample for a per-pixel variance). Brightness
// here is the mean of the three channels: unlike luminance it weighs the
// wavelengths about alike, so the colour that each sample's one wavelength
// gives it moves it less.
//
// It filters illumination, not colour: each pixel's mean is divided by its
// albedo first and multiplied back at the end, so texture, lettering and
// labels come back as sharp as their guides. Each pass widens the same
// 5 x 5 B3-spline kernel by doubling its step, and a neighbour's weight
// falls with its difference in normal, distance, albedo and brightness
// (the last measured against the pixel's own noise, so flat noise is
// smoothed and real edges are kept). The first pass compares brightnesses
// seen through a 3 x 3 blur (`blur_bright`): a pixel of 16 samples is
// bright or dark by the few samples that found a highlight or took a bright
// wavelength, and comparing those one by one would keep the pixels that
// missed them apart from the ones that did, so flat areas came out darker
// and shifted in hue. Later passes compare their own input, already
// smoothed.
//
// A pixel without samples or with a sum that is not a finite number is
// missing: it never adds to a neighbour, and it takes its colour from the
// valid pixels around it. The image goes through in bands of rows (the
// host's halo rows make every band's own rows come out as the whole image's
// would); rows outside the band count as outside the image.

struct Params {
  width: u32,
  height: u32,  // rows of this band
  step: u32,    // the a-trous pass's step, in pixels
  _p: u32,
}

@group(0) @binding(0) var<uniform> prm: Params;
// Per pixel: rgb sums and the sample count, as the tracer reads them back;
// `finish` writes the denoised sums in place (the count unchanged).
@group(0) @binding(1) var<storage, read_write> accum: array<vec4<f32>>;
// Per pixel two rows: (albedo rgb, distance) and (normal xyz, squared
// brightness), summed like `accum`.
@group(0) @binding(2) var<storage, read> guides: array<vec4<f32>>;
// Per pixel two rows of the guides' means: (albedo rgb, distance) and
// (unit normal xyz, 1 for a valid pixel or 0 for a missing one).
@group(0) @binding(3) var<storage, read_write> feat: array<vec4<f32>>;
// Illumination rgb and its variance, read by a pass and written by it.
@group(0) @binding(4) var<storage, read> col_in: array<vec4<f32>>;
@group(0) @binding(5) var<storage, read_write> col_out: array<vec4<f32>>;
// The brightness of col_in seen through a 3 x 3 Gaussian (`blur_bright`,
// run before the first pass), which that pass compares instead of the
// pixels' own.
@group(0) @binding(6) var<storage, read_write> bright: array<f32>;

// Added to the albedo before dividing by it: black surfaces still carry
// what they reflect.
const ALBEDO_EPS: f32 = 0.02;
// How sharply the weights fall: normals (a power of their cosine), relative
// distance per pixel of step, albedo (squared difference), and brightness
// (in units of its local standard deviation).
const SIGMA_NORMAL: f32 = 16.0;
const SIGMA_DEPTH: f32 = 0.03;
const SIGMA_ALBEDO2: f32 = 0.1;
const SIGMA_BRIGHT: f32 = 4.0;
const BRIGHT: vec3<f32> = vec3<f32>(1.0 / 3.0);

fn kernel_weight(i: i32) -> f32 {
  return select(select(0.375, 0.25, abs(i) == 1), 0.0625, abs(i) == 2);
}

fn finite4(v: vec4<f32>) -> bool {
  return all((bitcast<vec4<u32>>(v) & vec4<u32>(0x7fffffffu)) < vec4<u32>(0x7f800000u));
}

fn inside(x: i32, y: i32) -> bool {
  return x >= 0 && y >= 0 && x < i32(prm.width) && y < i32(prm.height);
}

fn index_of(x: i32, y: i32) -> u32 {
  return u32(y) * prm.width + u32(x);
}

// Means of the sums and guides, and the illumination with the variance of
// its mean.
@compute @workgroup_size(8, 8, 1)
fn prepare(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= prm.width || gid.y >= prm.height) {
    return;
  }
  let p = gid.y * prm.width + gid.x;
  let sums = accum[p];
  let ga = guides[2u * p];
  let gb = guides[2u * p + 1u];
  let n = sums.w;
  if (!(n > 0.0) || !finite4(sums) || !finite4(ga) || !finite4(gb)) {
    feat[2u * p] = vec4<f32>(0.0);
    feat[2u * p + 1u] = vec4<f32>(0.0);
    col_out[p] = vec4<f32>(0.0);
    return;
  }
  let mean = sums.rgb / n;
  let albedo = max(ga.rgb / n, vec3<f32>(0.0));
  let nl = length(gb.xyz);
  let normal = select(vec3<f32>(0.0), gb.xyz / nl, nl > 0.0);
  let b = dot(mean, BRIGHT);
  // The spread of one sample, then of the mean of n of them.
  let spread = max(gb.w / n - b * b, 0.0) * n / max(n - 1.0, 1.0);
  let div = albedo + ALBEDO_EPS;
  let illum = mean / div;
  let dl = max(dot(div, BRIGHT), ALBEDO_EPS);
  feat[2u * p] = vec4<f32>(albedo, ga.w / n);
  feat[2u * p + 1u] = vec4<f32>(normal, 1.0);
  col_out[p] = vec4<f32>(illum, spread / n / (dl * dl));
}

// The variance (or the brightness) of the illumination at p seen through a
// 3 x 3 Gaussian over the valid pixels: one pixel's estimate is itself
// noisy.
fn blurred(x: i32, y: i32, brightness: bool) -> f32 {
  var sum = 0.0;
  var wsum = 0.0;
  for (var dy = -1; dy <= 1; dy++) {
    for (var dx = -1; dx <= 1; dx++) {
      if (!inside(x + dx, y + dy)) {
        continue;
      }
      let q = index_of(x + dx, y + dy);
      if (feat[2u * q + 1u].w == 0.0) {
        continue;
      }
      let w = select(0.5, 1.0, dx == 0) * select(0.5, 1.0, dy == 0);
      let c = col_in[q];
      sum += w * select(c.w, dot(c.rgb, BRIGHT), brightness);
      wsum += w;
    }
  }
  return select(0.0, sum / wsum, wsum > 0.0);
}

// The first pass's brightnesses.
@compute @workgroup_size(8, 8, 1)
fn blur_bright(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= prm.width || gid.y >= prm.height) {
    return;
  }
  bright[gid.y * prm.width + gid.x] = blurred(i32(gid.x), i32(gid.y), true);
}

// One a-trous pass of step prm.step.
@compute @workgroup_size(8, 8, 1)
fn atrous(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= prm.width || gid.y >= prm.height) {
    return;
  }
  let x = i32(gid.x);
  let y = i32(gid.y);
  let p = gid.y * prm.width + gid.x;
  let fa = feat[2u * p];
  let fb = feat[2u * p + 1u];
  let valid = fb.w != 0.0;
  let cp = col_in[p];
  let first = prm.step == 1u;  // compares the blurred brightnesses
  let lp = select(dot(cp.rgb, BRIGHT), bright[p], first);
  let bright_scale = SIGMA_BRIGHT * sqrt(blurred(x, y, false)) + 1e-6;
  let depth_scale = SIGMA_DEPTH * f32(prm.step) * max(fa.w, 1e-3);
  let step = i32(prm.step);
  var sum = vec3<f32>(0.0);
  var var_sum = 0.0;
  var wsum = 0.0;
  for (var dy = -2; dy <= 2; dy++) {
    for (var dx = -2; dx <= 2; dx++) {
      let qx = x + dx * step;
      let qy = y + dy * step;
      if (!inside(qx, qy)) {
        continue;
      }
      let q = index_of(qx, qy);
      let qb = feat[2u * q + 1u];
      if (qb.w == 0.0) {
        continue;  // missing: never spreads
      }
      var w = kernel_weight(dx) * kernel_weight(dy);
      let cq = col_in[q];
      if (valid) {
        let qa = feat[2u * q];
        let da = qa.rgb - fa.rgb;
        w *= pow(max(dot(fb.xyz, qb.xyz), 0.0), SIGMA_NORMAL);
        w *= exp(-abs(qa.w - fa.w) / depth_scale - dot(da, da) / SIGMA_ALBEDO2 -
                 abs(select(dot(cq.rgb, BRIGHT), bright[q], first) - lp) / bright_scale);
      }
      sum += w * cq.rgb;
      var_sum += w * w * cq.w;
      wsum += w;
    }
  }
  if (wsum > 0.0) {
    col_out[p] = vec4<f32>(sum / wsum, var_sum / (wsum * wsum));
  } else {
    col_out[p] = cp;
  }
}

// The filtered illumination times the albedo, back into the sums. A missing
// pixel takes the mean colour of the valid pixels around it (its count
// stays, so one without samples is still one without samples); one with
// none around it keeps what it had.
@compute @workgroup_size(8, 8, 1)
fn finish(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= prm.width || gid.y >= prm.height) {
    return;
  }
  let x = i32(gid.x);
  let y = i32(gid.y);
  let p = gid.y * prm.width + gid.x;
  let sums = accum[p];
  let count = max(sums.w, 1.0);
  if (feat[2u * p + 1u].w != 0.0) {
    let colour = col_in[p].rgb * (feat[2u * p].rgb + ALBEDO_EPS);
    accum[p] = vec4<f32>(colour * count, sums.w);
    return;
  }
  var sum = vec3<f32>(0.0);
  var wsum = 0.0;
  for (var dy = -2; dy <= 2; dy++) {
    for (var dx = -2; dx <= 2; dx++) {
      if (!inside(x + dx, y + dy)) {
        continue;
      }
      let q = index_of(x + dx, y + dy);
      if (feat[2u * q + 1u].w == 0.0) {
        continue;
      }
      let w = kernel_weight(dx) * kernel_weight(dy);
      sum += w * col_in[q].rgb * (feat[2u * q].rgb + ALBEDO_EPS);
      wsum += w;
    }
  }
  if (wsum > 0.0) {
    accum[p] = vec4<f32>(sum / wsum * count, sums.w);
  }
}
