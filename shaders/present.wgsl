// Shows the optical bench's accumulation in a window: a full-screen
// triangle whose fragments read the running sums (a vec4 per pixel: rgb
// sum and sample count), average them, apply the exposure and the filmic
// curve; the sRGB surface encodes the result.

struct PresentUniforms {
  width: u32,
  height: u32,
  _p0: u32,
  _p1: u32,
}

@group(0) @binding(0) var<uniform> u: PresentUniforms;
@group(0) @binding(1) var<storage, read> accum: array<vec4<f32>>;

struct VsOut {
  @builtin(position) pos: vec4<f32>,
  @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> VsOut {
  let uv = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  var out: VsOut;
  out.pos = vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
  out.uv = uv;
  return out;
}

fn aces(x: vec3<f32>) -> vec3<f32> {
  return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), vec3<f32>(0.0), vec3<f32>(1.0));
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
  // The accumulation may lag the window by a resize: its own size maps the
  // window onto it.
  let size = vec2<f32>(f32(u.width), f32(u.height));
  let texel = min(vec2<u32>(in.uv * size), vec2<u32>(max(u.width, 1u) - 1u, max(u.height, 1u) - 1u));
  let s = accum[texel.y * u.width + texel.x];
  let rgb = s.rgb / max(s.a, 1.0) * 3.0;
  return vec4<f32>(aces(max(rgb, vec3<f32>(0.0))), 1.0);
}
