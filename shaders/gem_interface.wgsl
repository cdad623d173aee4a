// The mesh tracer's interface: its uniform block and its bindings. The host
// compiles this text in front of the transport shader as one module
// ("gem.wgsl"), so the transport refers to the uniform block as `u` and to
// the bindings by the names below. The block matches the host's packing
// (src/gpu/gem_uniforms.h) byte for byte; the bindings match the layout
// "gem-bgl" (src/gpu/gem_tracer.cpp).

// A rectangular softbox: centre pos, half-edges u and v, radiance emit,
// emitting along cross(u, v).
struct Light {
  pos: vec3<f32>, _p0: f32,
  u: vec3<f32>, _p1: f32,
  v: vec3<f32>, _p2: f32,
  emit: vec3<f32>, _p3: f32,
}

struct Uniforms {
  cam_pos: vec3<f32>, tan_half_fov: f32,         // 0
  cam_fwd: vec3<f32>, _f0: f32,                  // 16
  cam_right: vec3<f32>, _f1: f32,                // 32
  cam_up: vec3<f32>, _f2: f32,                   // 48
  sell_b: vec3<f32>, floor_y: f32,               // 64
  sell_c: vec3<f32>, floor_gloss: f32,           // 80
  width: u32, height: u32,                       // 96
  frame_index: u32, seed: u32,                   // 104
  lambda_lo: f32, lambda_hi: f32,                // 112
  light_count: u32, floor_albedo: f32,           // 120
  clamp_radiance: f32, aperture: f32,            // 128
  focus: f32, floor_on: f32,                     // 136
  decal_rect: vec4<f32>,                         // 144
  env_tint: vec3<f32>, back_pow: f32,            // 160
  back_lo: vec3<f32>, decal_ink: f32,            // 176
  back_hi: vec3<f32>, write_guides: f32,         // 192
  lights: array<Light, 4>,                       // 208
  set_mode: u32, sun_softness: f32,              // 464
  sun_ambient: f32, floor_rough: f32,            // 472
  sun_dir: vec3<f32>, sky_mix: f32,              // 480
  sun_col: vec3<f32>, _s1: f32,                  // 496
  floor_tint: vec3<f32>, _s2: f32,               // 512
  gobo: vec4<f32>,                               // 528
  gobo_c: vec4<f32>,                             // 544
  paper: vec4<f32>,                              // 560
  gem_absorb: vec3<f32>, shade_clay: f32,        // 576
  card_o: array<vec4<f32>, 7>,                   // 592
  card_u: array<vec4<f32>, 7>,                   // 704
  card_v: array<vec4<f32>, 7>,                   // 816
  metal_f0: vec3<f32>, metal_gloss: f32,         // 928
  bg_vertical: f32, batch: u32,                  // 944
  salt: u32, smoke_t: f32,                       // 952
  gem_absorb_hi: vec3<f32>, gem_grad: f32,       // 960
  gem_grad_y0: f32, gem_grad_y1: f32,            // 976
  glass_rough: f32, glass_milk: f32,             // 984
  bg_backlit: f32, wl_gain_r: f32,               // 992
  wl_gain_g: f32, wl_gain_b: f32,                // 1000
  expl: vec4<f32>,                               // 1008
  expl2: vec4<f32>,                              // 1024
  haze: vec4<f32>,                               // 1040
}                                                // 1056 bytes

// A BVH node: internal (count 0) with its left child at the next index and
// the right child at a; or a leaf of tris[a .. a + count - 1].
struct BvhNode {
  bmin: vec3<f32>, a: u32,
  bmax: vec3<f32>, count: u32,
}

// The hierarchy the tracer walks (src/gpu/gem_walk.h, packed by
// src/gpu/walk_pack.h), as rows of four words. Rows 0 and 1: the origin and
// the step per axis of the grid its box corners lie on; row 0's fourth word
// is the largest inverse direction component the walk uses (1e30, less for a
// mesh far from the origin). Node i: rows 2 + 2i and 3 + 2i, holding its
// children's corners lmin, lmax, rmin, rmax as twelve 16-bit grid steps (low
// half first), then its left and right references. A reference is a node index, or with the top bit set a leaf:
// (r & 7) + 1 triangles from walk_tris[(r & 0x7fffffff) >> 3] on.
struct WalkNode {
  lmin: vec3<f32>, left: u32,
  lmax: vec3<f32>,
  rmin: vec3<f32>, right: u32,
  rmax: vec3<f32>,
}

// A triangle as the walk tests it: corner a, edges b - a and c - a, and its
// index in `tris`.
struct WalkTri {
  a: vec3<f32>, tri: u32,
  e1: vec3<f32>, _t0: u32,
  e2: vec3<f32>, _t1: u32,
}

// An imported material, selected by material ids 64 and up.
struct PbrMat {
  albedo_metal: vec4<f32>,
  emis_rough: vec4<f32>,
  tex_flags: vec4<f32>,
}

@group(0) @binding(0) var<uniform> u: Uniforms;
// Per pixel, row-major from the top-left: running rgb radiance sum and the
// number of samples summed. Read once and written once per dispatch, by the
// invocation the pixel is handed to.
@group(0) @binding(1) var<storage, read_write> accum: array<vec4<f32>>;
@group(0) @binding(2) var<storage, read> verts: array<vec4<f32>>;  // xyz, texture u
@group(0) @binding(3) var<storage, read> tris: array<vec4<u32>>;   // a, b, c, material id
@group(0) @binding(4) var<storage, read> nodes: array<BvhNode>;
@group(0) @binding(5) var<storage, read> norms: array<vec4<f32>>;  // shading normal, texture v
@group(0) @binding(6) var decal_tex: texture_2d<f32>;
@group(0) @binding(7) var decal_smp: sampler;
@group(0) @binding(8) var cc_albedo: texture_2d<f32>;
@group(0) @binding(9) var cc_rough: texture_2d<f32>;
@group(0) @binding(10) var cc_smp: sampler;
@group(0) @binding(11) var<storage, read> pbr_mats: array<PbrMat>;
@group(0) @binding(13) var rock_alb: texture_2d<f32>;
@group(0) @binding(14) var rock_rgh: texture_2d<f32>;
@group(0) @binding(15) var rock_nrm: texture_2d<f32>;
@group(0) @binding(16) var met_alb: texture_2d<f32>;
@group(0) @binding(17) var met_rgh: texture_2d<f32>;
@group(0) @binding(18) var met_nrm: texture_2d<f32>;
@group(0) @binding(19) var<storage, read> walk_nodes: array<vec4<u32>>;
@group(0) @binding(20) var<storage, read> walk_tris: array<WalkTri>;
// tickets[0] counts the pixels handed out so far in this dispatch; the host
// zeroes it before each one.
@group(0) @binding(21) var<storage, read_write> tickets: array<atomic<u32>>;
// The denoiser's guides, summed over the same samples as `accum`: two rows
// per pixel, 2p holding (albedo rgb, distance to the first surface) and
// 2p + 1 (shading normal xyz, the squared luminance of what the sample
// added). Written only while u.write_guides is set; otherwise a stand-in
// the shader leaves alone.
@group(0) @binding(22) var<storage, read_write> guides: array<vec4<f32>>;

// The next pixel for the calling invocation, or false when every pixel of
// the dispatch has been handed out. Pixels go out in runs of eight along a
// row, left to right and top to bottom, so that the invocations of one SIMD
// row start on neighbouring pixels. Each goes out exactly once, whichever
// invocation and thread takes it; what a pixel gets never depends on that.
fn next_pixel(xy: ptr<function, vec2<u32>>) -> bool {
  let runs_across = (u.width + 7u) / 8u;
  let tickets_total = runs_across * 8u * u.height;
  loop {
    let k = atomicAdd(&tickets[0], 1u);
    if (k >= tickets_total) {
      return false;
    }
    let run = k / 8u;
    let x = (run % runs_across) * 8u + k % 8u;
    if (x < u.width) {  // past the right edge: take another
      *xy = vec2<u32>(x, run / runs_across);
      return true;
    }
  }
  return false;
}

// A pixel's sums before this dispatch: none when frame_index is 0.
fn sums_so_far(pixel: u32) -> vec4<f32> {
  return select(accum[pixel], vec4<f32>(0.0), u.frame_index == 0u);
}
