// The particle burst: each invocation launches one particle from the origin,
// integrates it outwards under a divergence-free curl-noise field, and
// deposits its streak into a film of fixed-point counters. Integer addition
// does not depend on order, so the film is the same whatever the
// scheduling. Compiled after the prelude (pcg, rand, TAU).
//
// `main` draws the pictures. On lavapipe every atomic instruction is run
// lane by lane, and the lane-by-lane atomic adds are most of the kernel's
// time, so `main` packs the three sums of a pixel into one word: each
// pixel takes one atomic add a splat instead of three, with the red,
// green and blue units in bits 0-9, 10-19 and 20-31 of `packed`. Every
// addend is below 1024 (the host runs `main` only for bursts whose energy
// guarantees it), so one add carries at most once out of each field; the
// add's old value says whether it did, and the carries are counted in the
// film's own three counters of the pixel (out of red, out of green, out of
// the word). `unpack` then turns the fields and the carry counts into the
// exact sums, saturated at the largest counter. For other bursts the host
// runs `main_atomic`, which adds each of the 12 addends of a splat with its
// own atomic add and saturates as it goes: the kernel as it was shipped
// before the packed sums.
//
// Each atomic instruction in the kernel costs a pass over the row's lanes
// whether or not a lane adds, and letting some lanes skip their add does
// not pay (skipping zero adds measured slower). So `main` counts its
// carries (rare next to the adds) with one atomic add in a loop once every
// two steps, which runs as often as the row's lane with the most carries
// needs, instead of three conditional adds for every pixel of every
// splat. lavapipe's float-to-integer conversion is slow too, so `main`
// makes its units and pixel positions without it (`whole`). `main_packed`
// is `main` before those two changes, for the benchmark. Holding a
// particle's units in registers while its splats stay on the same pixels,
// so that one add serves several splats, measured slower (8% at 2^18
// particles, no faster at 1.5 million): consecutive splats share only
// about 40% of their pixel adds, and the adds the lanes skip are
// scattered among them.
//
// `main_binned` and the passes after it (burst_passes.wgsl) deposit the
// same splats without film atomics, in chunks of particles:
//   `main_binned` integrates the chunk and writes each step's splats to a
//     record of fixed slot, counting the splats of each film position (the
//     pixel at the top left of the splat's 2 x 2 footprint) with one atomic
//     add a splat, whose old value is the splat's rank among them;
//   `scan_blocks`, `scan_sums`, `scan_apply` turn the counts into the first
//     place of each position in a sorted list (an exclusive prefix sum);
//   `place` copies every splat to its place;
//   `gather` gives each 2 x 2 block of pixels to one invocation, which sums
//     the splats of the nine positions that can reach it with saturating
//     integer adds and adds the sums to the film without atomics: no other
//     invocation writes those counters;
//   `clear_keys` zeroes the counts for the next chunk.
// The bilinear weights and addends are computed from the same numbers with
// the same expressions as the direct deposit, so the film is the same bit
// for bit. On lavapipe it is the slower way (every storage load and store
// whose index differs between lanes is made lane by lane, as the atomics
// are), so it is not the one that draws.
//
// Two more entry points share the integration: `main_reference` is
// `main_atomic` as it was before its curl shared lattice work between the
// shifted points (the film every other kernel must equal bit for bit);
// `main_unwritten` is `main` without its film writes (its packed adds and
// carry adds), for the benchmark.

struct BurstUniforms {
  width: u32,
  height: u32,
  count: u32,
  seed: u32,
  t: f32,
  substeps: u32,
  v0: f32,
  drag: f32,
  curl_scale: f32,
  curl_strength: f32,
  field_time: f32,
  cam_dist: f32,
  fov: f32,
  focus: f32,
  dof: f32,
  energy: f32,
  gravity: f32,
  flatten: f32,
  // This dispatch integrates particles first .. end - 1: a long burst is
  // dispatched in slices, each numbering its invocations from `first`.
  first: u32,
  end: u32,
}

@group(0) @binding(0) var<uniform> u: BurstUniforms;
// width x height x 3 counters (r, g, b per pixel), rows from the top, in
// units of 1/FIXED.
@group(0) @binding(1) var<storage, read_write> film: array<atomic<u32>>;
// The same counters as the gather pass sees them: it alone writes the
// counters of its pixels, so it needs no atomics.
@group(0) @binding(1) var<storage, read_write> film_words: array<u32>;

// The packed sums of `main`, one word per pixel (see above); the second
// view is unpack's, which alone touches the word.
@group(0) @binding(7) var<storage, read_write> packed: array<atomic<u32>>;
@group(0) @binding(7) var<storage, read_write> packed_words: array<u32>;

// Scratch of the binned deposit, for one chunk of particles.
// Two words of four per particle-step slot (local particle x substeps +
// step): (px0, py0, px1, py1) as bits, then (energy bits, rank of splat 0,
// rank of splat 1, flags). Flags: bit 0 and bit 1, splat 0 and 1 are drawn;
// bit 2, the step's one splat carries the whole energy.
@group(0) @binding(2) var<storage, read_write> step_records: array<vec4<u32>>;
// The colour of each particle of the chunk (xyz).
@group(0) @binding(3) var<storage, read_write> colors: array<vec4<f32>>;
// Per film position (y x width + x) and one more: first the number of
// splats there, then (after the scan) the place of the first of them.
// Three views of one buffer, each entry point using one.
@group(0) @binding(4) var<storage, read_write> key_counts: array<atomic<u32>>;
@group(0) @binding(4) var<storage, read_write> key_quads: array<vec4<u32>>;
@group(0) @binding(4) var<storage, read_write> key_starts: array<u32>;
// The splats in order of position: (px, py, energy) as bits and the local
// particle, whose top bit says the splat carries the step's whole energy.
@group(0) @binding(5) var<storage, read_write> sorted_splats: array<vec4<u32>>;
// The sum of each block of SCAN_BLOCK counts, then its first place.
@group(0) @binding(6) var<storage, read_write> block_sums: array<u32>;

const FIXED: f32 = 4096.0;
const WARM: vec3<f32> = vec3<f32>(1.55, 0.66, 0.18);
const BLUE: vec3<f32> = vec3<f32>(0.24, 0.54, 1.70);
const WORKGROUP: u32 = 256u;
// Counts per scan block (64 quads); the count buffer is whole blocks.
const SCAN_QUADS: u32 = 64u;
const SCAN_BLOCK: u32 = 256u;
const MAX_COUNTER: u32 = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Curl noise
// ---------------------------------------------------------------------------

fn hash13(p: vec3<f32>) -> f32 {
  var p3 = fract(p * 0.1031);
  p3 += dot(p3, p3.zyx + 31.32);
  return fract((p3.x + p3.y) * p3.z);
}

// The eight corner hashes of a lattice cell, in the order
// (000, 100, 010, 110, 001, 101, 011, 111).
struct Corners {
  lo: vec4<f32>,  // z = 0: 000, 100, 010, 110
  hi: vec4<f32>,  // z = 1: 001, 101, 011, 111
}

fn corners(i: vec3<f32>) -> Corners {
  return Corners(
      vec4<f32>(hash13(i), hash13(i + vec3<f32>(1.0, 0.0, 0.0)), hash13(i + vec3<f32>(0.0, 1.0, 0.0)),
                hash13(i + vec3<f32>(1.0, 1.0, 0.0))),
      vec4<f32>(hash13(i + vec3<f32>(0.0, 0.0, 1.0)), hash13(i + vec3<f32>(1.0, 0.0, 1.0)),
                hash13(i + vec3<f32>(0.0, 1.0, 1.0)), hash13(i + vec3<f32>(1.0, 1.0, 1.0))));
}

// Trilinear mix (x, then y, then z) of a cell's corners with the smoothed
// fractions a, mapped to [-1, 1].
fn blend(c: Corners, a: vec3<f32>) -> f32 {
  let x00 = mix(c.lo.x, c.lo.y, a.x);
  let x10 = mix(c.lo.z, c.lo.w, a.x);
  let x01 = mix(c.hi.x, c.hi.y, a.x);
  let x11 = mix(c.hi.z, c.hi.w, a.x);
  return mix(mix(x00, x10, a.y), mix(x01, x11, a.y), a.z) * 2.0 - 1.0;
}

fn smooth_frac(f: vec3<f32>) -> vec3<f32> {
  return f * f * (3.0 - 2.0 * f);
}

// Value noise in [-1, 1] at x, given the corners of x's own cell when they
// are already known (`cell` is floor of the point they were made for): the
// hashes are only recomputed when x lies in another cell, which gives the
// same numbers as computing them afresh. The reference kernel's.
fn vnoise_near(x: vec3<f32>, cell: vec3<f32>, known: Corners) -> f32 {
  let i = floor(x);
  let f = fract(x);
  if (all(i == cell)) {
    return blend(known, smooth_frac(f));
  }
  return blend(corners(i), smooth_frac(f));
}

// Value noise in [-1, 1] at x, a point that lies in `cell` (whose corners
// are `known`) or in the next cell along `axis` (0, 1 or 2; a constant at
// every call): x is a point of that cell moved forward along that axis
// alone, by less than one cell. The next cell shares the face of four
// corners with `cell`, so only its far four are hashed, at the same
// lattice points as a fresh `corners` would hash them: the numbers are
// those of `vnoise_near`. Both cells' corners are made on every lane and
// each lane selects its own, since lanes that go their separate ways would
// each pay for both.
fn vnoise_step(x: vec3<f32>, cell: vec3<f32>, known: Corners, axis: u32) -> f32 {
  let i = floor(x);
  let f = fract(x);
  var next: Corners;
  if (axis == 0u) {
    next = Corners(vec4<f32>(known.lo.y, hash13(i + vec3<f32>(1.0, 0.0, 0.0)), known.lo.w,
                             hash13(i + vec3<f32>(1.0, 1.0, 0.0))),
                   vec4<f32>(known.hi.y, hash13(i + vec3<f32>(1.0, 0.0, 1.0)), known.hi.w,
                             hash13(i + vec3<f32>(1.0, 1.0, 1.0))));
  } else if (axis == 1u) {
    next = Corners(vec4<f32>(known.lo.z, known.lo.w, hash13(i + vec3<f32>(0.0, 1.0, 0.0)),
                             hash13(i + vec3<f32>(1.0, 1.0, 0.0))),
                   vec4<f32>(known.hi.z, known.hi.w, hash13(i + vec3<f32>(0.0, 1.0, 1.0)),
                             hash13(i + vec3<f32>(1.0, 1.0, 1.0))));
  } else {
    next = Corners(known.hi, vec4<f32>(hash13(i + vec3<f32>(0.0, 0.0, 1.0)), hash13(i + vec3<f32>(1.0, 0.0, 1.0)),
                                       hash13(i + vec3<f32>(0.0, 1.0, 1.0)), hash13(i + vec3<f32>(1.0, 1.0, 1.0))));
  }
  let same = all(i == cell);
  return blend(Corners(select(next.lo, known.lo, same), select(next.hi, known.hi, same)), smooth_frac(f));
}

const POT_Y: vec3<f32> = vec3<f32>(31.4, 17.2, 5.1);
const POT_Z: vec3<f32> = vec3<f32>(-8.3, 24.9, -13.7);

// The curl of the noise potential (vnoise(p), vnoise(p + POT_Y),
// vnoise(p + POT_Z)) by forward differences of step 0.35. The potential is
// evaluated at p and at p shifted along each axis; the shifted points stay
// in p's lattice cells or move one cell forward along their axis (a sum
// rounds monotonically, so (p + d) + offset is no less than p + offset,
// and d is less than a cell), and the corner hashes of p's cells are made
// once. `reference` picks the
// reference kernel's way of making the shifted points' corners (a constant
// at every call).
fn curl(p: vec3<f32>, reference: bool) -> vec3<f32> {
  let e = 0.35;
  let qa = p;
  let qb = p + POT_Y;
  let qc = p + POT_Z;
  let ia = floor(qa);
  let ib = floor(qb);
  let ic = floor(qc);
  let ca = corners(ia);
  let cb = corners(ib);
  let cc = corners(ic);
  let pa = blend(ca, smooth_frac(fract(qa)));
  let pb = blend(cb, smooth_frac(fract(qb)));
  let pc = blend(cc, smooth_frac(fract(qc)));
  let dx = vec3<f32>(e, 0.0, 0.0);
  let dy = vec3<f32>(0.0, e, 0.0);
  let dz = vec3<f32>(0.0, 0.0, e);
  // Each shifted point is (p + d) + offset, as the potential writes it; its
  // other two coordinates are those of p + offset exactly.
  var nx: vec3<f32>;
  var ny: vec3<f32>;
  var nz: vec3<f32>;
  if (reference) {
    nx = vec3<f32>(vnoise_near(p + dx, ia, ca), vnoise_near(p + dx + POT_Y, ib, cb),
                   vnoise_near(p + dx + POT_Z, ic, cc));
    ny = vec3<f32>(vnoise_near(p + dy, ia, ca), vnoise_near(p + dy + POT_Y, ib, cb),
                   vnoise_near(p + dy + POT_Z, ic, cc));
    nz = vec3<f32>(vnoise_near(p + dz, ia, ca), vnoise_near(p + dz + POT_Y, ib, cb),
                   vnoise_near(p + dz + POT_Z, ic, cc));
  } else {
    nx = vec3<f32>(vnoise_step(p + dx, ia, ca, 0u), vnoise_step(p + dx + POT_Y, ib, cb, 0u),
                   vnoise_step(p + dx + POT_Z, ic, cc, 0u));
    ny = vec3<f32>(vnoise_step(p + dy, ia, ca, 1u), vnoise_step(p + dy + POT_Y, ib, cb, 1u),
                   vnoise_step(p + dy + POT_Z, ic, cc, 1u));
    nz = vec3<f32>(vnoise_step(p + dz, ia, ca, 2u), vnoise_step(p + dz + POT_Y, ib, cb, 2u),
                   vnoise_step(p + dz + POT_Z, ic, cc, 2u));
  }
  let dpdx = (nx - vec3<f32>(pa, pb, pc)) / e;
  let dpdy = (ny - vec3<f32>(pa, pb, pc)) / e;
  let dpdz = (nz - vec3<f32>(pa, pb, pc)) / e;
  return vec3<f32>(dpdy.z - dpdz.y, dpdz.x - dpdx.z, dpdx.y - dpdy.x);
}

// ---------------------------------------------------------------------------
// Camera and film
// ---------------------------------------------------------------------------

// Film position (px, py) and view depth of p; x = -1 behind the eye.
fn project(p: vec3<f32>) -> vec3<f32> {
  let v = p - vec3<f32>(0.0, 0.0, u.cam_dist);
  let vz = -v.z;
  if (!(vz > 0.01)) {
    return vec3<f32>(-1.0, -1.0, 0.0);
  }
  let tf = tan(u.fov * 0.5);
  let aspect = f32(u.width) / f32(u.height);
  let ndc_x = (v.x / vz) / (tf * aspect);
  let ndc_y = (v.y / vz) / tf;
  let px = (ndc_x * 0.5 + 0.5) * f32(u.width);
  let py = (1.0 - (ndc_y * 0.5 + 0.5)) * f32(u.height);
  return vec3<f32>(px, py, vz);
}

// The unwritten kernel's stand-in for the film: the units go here
// instead, and the kernel adds it to the film once per particle so that
// its work is not optimised away.
var<private> sink: u32;

// Adds energy to one counter. A counter that would pass the largest u32
// saturates there instead of wrapping to a dark value; whatever the order
// of the adds, it ends saturated exactly when the true sum does not fit.
fn deposit(index: u32, value: f32) {
  let add = u32(select(0.0, value, value > 0.0) * FIXED);
  if (add == 0u) {
    return;
  }
  let old = atomicAdd(&film[index], add);
  if (old > 0xFFFFFFFFu - add) {
    atomicOr(&film[index], 0xFFFFFFFFu);
  }
}

// The fixed-point units a splat of `rgb` adds to a pixel at weight w, per
// channel: the expression of `deposit`.
fn addends(rgb: vec3<f32>, w: f32) -> vec3<u32> {
  let value = rgb * w;
  return vec3<u32>(select(vec3<f32>(0.0), value, value > vec3<f32>(0.0)) * FIXED);
}

// Adds one pixel's three addends (each below 1024) to its packed word and
// counts the add's carries out of the red field, the green field and the
// word into the pixel's film counters. A zero add is made too: skipping it
// would only add a branch, which every lane of the row pays for.
fn deposit_packed(pixel: u32, rgb: vec3<f32>, w: f32) {
  let a = addends(rgb, w);
  let add = a.x | (a.y << 10u) | (a.z << 20u);
  let old = atomicAdd(&packed[pixel], add);
  let red_carry = (old & 1023u) + a.x >= 1024u;
  let green_carry = ((old >> 10u) & 1023u) + a.y + select(0u, 1u, red_carry) >= 1024u;
  let word_carry = old > 0xFFFFFFFFu - add;
  let i = pixel * 3u;
  if (red_carry) {
    atomicAdd(&film[i], 1u);
  }
  if (green_carry) {
    atomicAdd(&film[i + 1u], 1u);
  }
  if (word_carry) {
    atomicAdd(&film[i + 2u], 1u);
  }
}

// `splat` into the packed words: the same footprint, weights and addends.
fn splat_packed(px: f32, py: f32, rgb: vec3<f32>) {
  if (!(px >= 0.0 && py >= 0.0 && px < f32(u.width - 1u) && py < f32(u.height - 1u))) {
    return;
  }
  let ix = u32(px);
  let iy = u32(py);
  let fx = px - floor(px);
  let fy = py - floor(py);
  let w00 = (1.0 - fx) * (1.0 - fy);
  let w10 = fx * (1.0 - fy);
  let w01 = (1.0 - fx) * fy;
  let w11 = fx * fy;
  let p00 = iy * u.width + ix;
  let p01 = p00 + u.width;
  deposit_packed(p00, rgb, w00);
  deposit_packed(p00 + 1u, rgb, w10);
  deposit_packed(p01, rgb, w01);
  deposit_packed(p01 + 1u, rgb, w11);
}

// u32(x) for 0 <= x < 2^23 without the float-to-integer conversion, which
// is slow on lavapipe (the unwritten kernel ran about 1.7 times as fast
// without it): floor(x) + 2^23 is exact (an integer below 2^24) and its
// bits are those of 2^23 plus floor(x).
fn whole(x: vec3<f32>) -> vec3<u32> {
  return bitcast<vec3<u32>>(floor(x) + 8388608.0) - vec3<u32>(0x4B000000u);
}

// The fixed-point units a splat adds to a pixel at weight w, given its
// colour in units (rgb x FIXED): `addends(rgb, w)` to the bit, in fewer
// instructions. FIXED is a power of two, so (rgb x FIXED) x w is FIXED
// times the rounded rgb x w exactly (a product too small to be a normal
// float is far below one unit and truncates to none either way), and
// colour, energy and weight are never negative, so the guard of
// `addends` never changes a value here. `main` runs only where every
// addend is below 1024 units, well inside `whole`'s range, where it
// truncates as the conversion does.
fn units(rgb_units: vec3<f32>, w: f32) -> vec3<u32> {
  return whole(rgb_units * w);
}

// Adds a pixel's units (each below 1024) to its packed word and returns
// the add's carries: bit 0 out of the red field, bit 1 out of the green
// field, bit 2 out of the word. The packed add is one binary add, and bit
// k of old ^ add ^ sum is the carry into bit k: into bit 10 is the carry
// out of red, into bit 20 the carry out of green (red's carry included),
// the same carries `deposit_packed` finds field by field. With `unwritten`
// the units go into `sink` instead and nothing carries.
fn add_units(pixel: u32, a: vec3<u32>, unwritten: bool) -> u32 {
  let add = a.x | (a.y << 10u) | (a.z << 20u);
  if (unwritten) {
    sink += add ^ pixel;
    return 0u;
  }
  let old = atomicAdd(&packed[pixel], add);
  let sum = old + add;
  let into = old ^ add ^ sum;
  return ((into >> 10u) & 1u) | ((into >> 19u) & 2u) | select(0u, 4u, sum < old);
}

// `splat_packed` with the carries returned instead of counted: the
// footprint's top left pixel and the carries of its pixels (top left, top
// right, bottom left, bottom right) in bits 0-2, 4-6, 8-10 and 12-14. A
// splat that is not drawn adds nothing and carries nothing.
fn splat_units(px: f32, py: f32, rgb_units: vec3<f32>, unwritten: bool) -> vec2<u32> {
  if (!drawn(px, py)) {
    return vec2<u32>(0u);
  }
  // A drawn splat's position is inside the film, well inside `whole`'s
  // range.
  let xy = vec3<f32>(floor(px), floor(py), 0.0);
  let ixy = whole(xy);
  let fx = px - xy.x;
  let fy = py - xy.y;
  let w00 = (1.0 - fx) * (1.0 - fy);
  let w10 = fx * (1.0 - fy);
  let w01 = (1.0 - fx) * fy;
  let w11 = fx * fy;
  let p00 = ixy.y * u.width + ixy.x;
  let p01 = p00 + u.width;
  let carries = add_units(p00, units(rgb_units, w00), unwritten) |
                (add_units(p00 + 1u, units(rgb_units, w10), unwritten) << 4u) |
                (add_units(p01, units(rgb_units, w01), unwritten) << 8u) |
                (add_units(p01 + 1u, units(rgb_units, w11), unwritten) << 12u);
  return vec2<u32>(p00, carries);
}

// Counts the carries of two steps into the film counters of their pixels,
// one atomic add a carry. Each step is (top left pixel, carries) of its
// two splats as `splat_units` returns them; a step's carries fill one
// word, the first splat's in the low half.
fn count_carries(earlier: vec4<u32>, later: vec4<u32>) {
  var lo = earlier.y | (earlier.w << 16u);
  var hi = later.y | (later.w << 16u);
  while ((lo | hi) != 0u) {
    let in_lo = lo != 0u;
    let word = select(hi, lo, in_lo);
    let bit = firstTrailingBit(word);
    let rest = word & (word - 1u);
    lo = select(lo, rest, in_lo);
    hi = select(rest, hi, in_lo);
    let step = select(later, earlier, in_lo);
    let corner = select(step.x, step.z, bit >= 16u);
    // The footprint's pixel (0-3) and the counter (0-2) of this carry.
    let j = (bit >> 2u) & 3u;
    let pixel = corner + (j >> 1u) * u.width + (j & 1u);
    atomicAdd(&film[pixel * 3u + (bit & 3u)], 1u);
  }
}

// Bilinear splat of rgb at film position (px, py). Splats whose footprint
// would reach past the last column or row are dropped (and so is a
// position that is not a number).
fn splat(px: f32, py: f32, rgb: vec3<f32>) {
  if (!(px >= 0.0 && py >= 0.0 && px < f32(u.width - 1u) && py < f32(u.height - 1u))) {
    return;
  }
  let ix = u32(px);
  let iy = u32(py);
  let fx = px - floor(px);
  let fy = py - floor(py);
  let w00 = (1.0 - fx) * (1.0 - fy);
  let w10 = fx * (1.0 - fy);
  let w01 = (1.0 - fx) * fy;
  let w11 = fx * fy;
  let i00 = (iy * u.width + ix) * 3u;
  let i10 = i00 + 3u;
  let i01 = i00 + u.width * 3u;
  let i11 = i01 + 3u;
  for (var c = 0u; c < 3u; c++) {
    deposit(i00 + c, rgb[c] * w00);
    deposit(i10 + c, rgb[c] * w10);
    deposit(i01 + c, rgb[c] * w01);
    deposit(i11 + c, rgb[c] * w11);
  }
}

// ---------------------------------------------------------------------------
// Particle kernel
// ---------------------------------------------------------------------------

// The particle of this invocation: dispatches wider than one dimension
// allows are laid out in rows of num_workgroups.x workgroups, counted from
// the slice's first particle. Ids past the slice's end (and any that would
// not fit in 32 bits) do nothing.
fn particle_id(gid: vec3<u32>, groups: vec3<u32>) -> u32 {
  let row = groups.x * WORKGROUP;
  let base = gid.y * row;
  if (gid.y != 0u && base / gid.y != row) {
    return 0xFFFFFFFFu;
  }
  let local = base + gid.x;
  if (local < base) {
    return 0xFFFFFFFFu;
  }
  let id = u.first + local;
  return select(id, 0xFFFFFFFFu, id < local);
}

// The kernels.
const SHIPPED: u32 = 0u;
const REFERENCE: u32 = 1u;
const UNWRITTEN: u32 = 2u;
const BINNED: u32 = 3u;
const ATOMIC: u32 = 4u;
const PACKED: u32 = 5u;

// Whether a splat at film position (px, py) is drawn: splats whose
// footprint would reach past the last column or row are dropped, and so is
// a position that is not a number.
fn drawn(px: f32, py: f32) -> bool {
  return px >= 0.0 && py >= 0.0 && px < f32(u.width - 1u) && py < f32(u.height - 1u);
}

// The film position of a splat drawn at (px, py): its footprint's top left
// pixel.
fn position_key(px: f32, py: f32) -> u32 {
  return u32(py) * u.width + u32(px);
}

// Counts a drawn splat at its position; its rank among that position's
// splats of the chunk (any order: the sums do not depend on it).
fn count_splat(px: f32, py: f32, draw: bool) -> u32 {
  if (!draw) {
    return 0u;
  }
  return atomicAdd(&key_counts[position_key(px, py)], 1u);
}

// Integrates particle `id` and deposits its streak; `kernel` is a constant
// at every call, so each entry point compiles only its own way. The binned
// kernel writes the streak to its step records instead (the passes after
// it deposit them).
fn integrate(id: u32, kernel: u32) {
  let unwritten = kernel == UNWRITTEN;
  let recorded = kernel == BINNED;
  rng_state = pcg(id * 2654435761u + u.seed * 40503u + 12345u);

  // Launch direction on the unit sphere, pole axis y, optionally squashed.
  let z = rand() * 2.0 - 1.0;
  let ang = rand() * TAU;
  let r0 = sqrt(max(0.0, 1.0 - z * z));
  var dir = vec3<f32>(r0 * cos(ang), z, r0 * sin(ang));
  dir.y *= 1.0 - u.flatten;
  dir = normalize(dir);

  // Slow particles are warm and dim, fast ones blue and bright.
  let rank = rand();
  let speed0 = u.v0 * (0.22 + 0.85 * rank) * (0.75 + 0.5 * rand());
  let ramp = clamp(rank * 1.10, 0.0, 1.0);
  let col = mix(WARM, BLUE, ramp);
  let bright = mix(0.45, 1.60, ramp) * (0.6 + 0.8 * rand());

  var pos = dir * 0.03 * sqrt(rand());
  var vel = dir * speed0;
  let steps = max(1u, u.substeps);
  let dt = u.t / f32(steps);
  let local = id - u.first;
  if (recorded) {
    colors[local] = vec4<f32>(col, 0.0);
  }
  var prev = project(pos);
  // The last even step's splats while their carries wait for the next
  // step's.
  var held = vec4<u32>(0u);
  for (var s = 0u; s < steps; s++) {
    let age = f32(s) / f32(steps);
    let r = length(pos);
    // The field is gated off near the origin, where every particle shares
    // one field cell and a common kick would push the whole burst sideways.
    let cgain = u.curl_strength * smoothstep(0.0, 0.8, r);
    if (cgain != 0.0) {
      vel += curl(pos * u.curl_scale + vec3<f32>(0.0, 0.0, u.field_time), kernel == REFERENCE) * cgain * dt;
    }
    vel.y -= u.gravity * dt;
    vel *= exp(-u.drag * dt);
    pos += vel * dt;
    let cur = project(pos);

    let core_atten = 0.03 + 0.97 * smoothstep(0.0, 0.65, r);
    let blue_center_kill = 1.0 - ramp * (1.0 - smoothstep(0.0, 0.60, r));
    let e = u.energy * bright * smoothstep(0.0, 0.10, age) * (1.0 - 0.35 * age) * core_atten * blue_center_kill;

    // Depth of field: drawn on every step, whether the step is drawn or not.
    let coc = u.dof * abs(cur.z - u.focus);
    let jr = coc * sqrt(rand());
    let ja = rand() * TAU;
    let jx = jr * cos(ja);
    let jy = jr * sin(ja);

    if (kernel == ATOMIC || kernel == REFERENCE) {
      if (cur.x >= 0.0 && prev.x >= 0.0) {
        for (var k = 0u; k < 2u; k++) {
          let tt = (f32(k) + 0.5) / 2.0;
          splat(mix(prev.x, cur.x, tt) + jx, mix(prev.y, cur.y, tt) + jy, col * e / 2.0);
        }
      } else if (cur.x >= 0.0) {
        splat(cur.x + jx, cur.y + jy, col * e);
      }
    } else {
      // The step's splats at (at.x, at.y) and (at.z, at.w), each of `rgb`:
      // two at a quarter and three quarters of the step, or one at its end
      // carrying the whole energy; -1 for none.
      var at = vec4<f32>(-1.0);
      var rgb = col * e / 2.0;
      var single = false;
      if (cur.x >= 0.0 && prev.x >= 0.0) {
        for (var k = 0u; k < 2u; k++) {
          let tt = (f32(k) + 0.5) / 2.0;
          at[2u * k] = mix(prev.x, cur.x, tt) + jx;
          at[2u * k + 1u] = mix(prev.y, cur.y, tt) + jy;
        }
      } else if (cur.x >= 0.0) {
        at.x = cur.x + jx;
        at.y = cur.y + jy;
        rgb = col * e;
        single = true;
      }
      if (recorded) {
        let flags = select(0u, 1u, drawn(at.x, at.y)) | select(0u, 2u, drawn(at.z, at.w)) | select(0u, 4u, single);
        let rank0 = count_splat(at.x, at.y, (flags & 1u) != 0u);
        let rank1 = count_splat(at.z, at.w, (flags & 2u) != 0u);
        let slot = local * steps + s;
        step_records[2u * slot] = bitcast<vec4<u32>>(at);
        step_records[2u * slot + 1u] = vec4<u32>(bitcast<u32>(e), rank0, rank1, flags);
      } else if (kernel == PACKED) {
        for (var k = 0u; k < 2u; k++) {
          splat_packed(at[2u * k], at[2u * k + 1u], rgb);
        }
      } else {
        let rgb_units = rgb * FIXED;
        let splats = vec4<u32>(splat_units(at.x, at.y, rgb_units, unwritten),
                               splat_units(at.z, at.w, rgb_units, unwritten));
        if ((s & 1u) == 0u) {
          held = splats;
        } else {
          count_carries(held, splats);
          held = vec4<u32>(0u);
        }
      }
    }
    prev = cur;
  }
  // An odd number of steps leaves the last one's carries held.
  if (kernel == SHIPPED || kernel == UNWRITTEN) {
    count_carries(held, vec4<u32>(0u));
  }
  if (unwritten && sink != 0u) {
    atomicAdd(&film[id % arrayLength(&film)], sink);
  }
}

@compute @workgroup_size(256, 1, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let id = particle_id(gid, groups);
  if (id < u.end) {
    integrate(id, SHIPPED);
  }
}

@compute @workgroup_size(256, 1, 1)
fn main_packed(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let id = particle_id(gid, groups);
  if (id < u.end) {
    integrate(id, PACKED);
  }
}

@compute @workgroup_size(256, 1, 1)
fn main_atomic(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let id = particle_id(gid, groups);
  if (id < u.end) {
    integrate(id, ATOMIC);
  }
}

@compute @workgroup_size(256, 1, 1)
fn main_binned(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let id = particle_id(gid, groups);
  if (id < u.end) {
    integrate(id, BINNED);
  }
}

@compute @workgroup_size(256, 1, 1)
fn main_reference(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let id = particle_id(gid, groups);
  if (id < u.end) {
    integrate(id, REFERENCE);
  }
}

@compute @workgroup_size(256, 1, 1)
fn main_unwritten(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let id = particle_id(gid, groups);
  if (id < u.end) {
    integrate(id, UNWRITTEN);
  }
}

// ---------------------------------------------------------------------------
// Passes over the film (the binned deposit's are in burst_passes.wgsl)
// ---------------------------------------------------------------------------

// The invocation's index in a dispatch laid out in rows of num_workgroups.x
// workgroups; 0xFFFFFFFF when it would not fit in 32 bits.
fn invocation_index(gid: vec3<u32>, groups: vec3<u32>) -> u32 {
  let row = groups.x * WORKGROUP;
  let base = gid.y * row;
  if (gid.y != 0u && base / gid.y != row) {
    return 0xFFFFFFFFu;
  }
  let index = base + gid.x;
  return select(index, 0xFFFFFFFFu, index < base);
}

// Unpacking the packed sums.

// min(field + carries x 2^shift - less, MAX_COUNTER): one channel's sum
// from its field (below 2^shift), the carries out of it and the carries
// into it from the field below (`less`), in two words since the sum may
// pass 32 bits. The sum itself is never negative.
fn channel_sum(field: u32, carries: u32, shift: u32, less: u32) -> u32 {
  let high = carries >> (32u - shift);
  let low = (carries << shift) | field;
  let borrow = select(0u, 1u, low < less);
  return select(low - less, MAX_COUNTER, high - borrow != 0u);
}

// One pixel: its film counters hold the carries; they get the sums.
@compute @workgroup_size(256, 1, 1)
fn unpack(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let pixel = invocation_index(gid, groups);
  if (pixel >= u.width * u.height) {
    return;
  }
  let word = packed_words[pixel];
  let i = pixel * 3u;
  let red_carries = film_words[i];
  let green_carries = film_words[i + 1u];
  let word_carries = film_words[i + 2u];
  film_words[i] = channel_sum(word & 1023u, red_carries, 10u, 0u);
  film_words[i + 1u] = channel_sum((word >> 10u) & 1023u, green_carries, 10u, red_carries);
  film_words[i + 2u] = channel_sum(word >> 20u, word_carries, 12u, green_carries);
}
