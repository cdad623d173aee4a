// A stand-in for the mesh tracer's transport, used by the tests and the
// benchmark of the tracer host. It keeps the transport's contract with the
// host exactly: 8 x 8 workgroups take pixels from the host's counter until
// none is left, frame 0 discards the accumulator, sample s of a dispatch is
// seeded from frame_index + s and salt, each channel is clamped to
// 0 .. clamp_radiance, and the samples are summed in order, so the result
// does not depend on the batch size. Its "radiance" is a hash whose values
// are multiples of 1/128, so that sums stay exact and a test can predict
// every pixel.
//
// Compiled after gem_interface.wgsl, whose declarations it uses.

fn pcg(v: u32) -> u32 {
  let state = v * 747796405u + 2891336453u;
  let word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

// Reads every binding once, so the pipeline is checked against the whole
// layout; finite by construction, it enters the radiance times zero.
fn touch_bindings() -> f32 {
  var t = 0.0;
  t += verts[0].x + norms[0].y + f32(tris[0].w) + f32(nodes[0].count) + pbr_mats[0].albedo_metal.x;
  t += textureSampleLevel(decal_tex, decal_smp, vec2<f32>(0.5), 0.0).r;
  t += textureSampleLevel(cc_albedo, cc_smp, vec2<f32>(0.5), 0.0).r;
  t += textureSampleLevel(cc_rough, cc_smp, vec2<f32>(0.5), 0.0).r;
  t += textureSampleLevel(rock_alb, cc_smp, vec2<f32>(0.5), 0.0).r;
  t += textureSampleLevel(rock_rgh, cc_smp, vec2<f32>(0.5), 0.0).r;
  t += textureSampleLevel(rock_nrm, cc_smp, vec2<f32>(0.5), 0.0).r;
  t += textureSampleLevel(met_alb, cc_smp, vec2<f32>(0.5), 0.0).r;
  t += textureSampleLevel(met_rgh, cc_smp, vec2<f32>(0.5), 0.0).r;
  t += textureSampleLevel(met_nrm, cc_smp, vec2<f32>(0.5), 0.0).r;
  return clamp(t, -1e6, 1e6);
}

fn standin_radiance(pixel_seed: u32) -> vec3<f32> {
  let h1 = pcg(pixel_seed);
  let h2 = pcg(h1);
  // r spans -1 .. 14.9, so both ends of the clamp are reached.
  let r = f32(h1 & 255u) / 16.0 - 1.0;
  let g = f32(h2 & 255u) / 64.0;
  let b = f32((h1 >> 16u) & 255u) / 128.0;
  return vec3<f32>(r, g, b);
}

@compute @workgroup_size(8, 8, 1)
fn main() {
  let zero = 0.0 * touch_bindings();
  var xy = vec2<u32>(0u);
  loop {
    if (!next_pixel(&xy)) {
      break;
    }
    let pixel = xy.x + xy.y * u.width;
    var sum = sums_so_far(pixel);
    for (var s = 0u; s < max(u.batch, 1u); s += 1u) {
      let seed = ((u.frame_index + s) * 2654435761u) ^ u.salt;
      let rgb = standin_radiance(pixel + seed * 9781u) + vec3<f32>(zero);
      sum += vec4<f32>(clamp(rgb, vec3<f32>(0.0), vec3<f32>(u.clamp_radiance)), 1.0);
    }
    accum[pixel] = sum;
  }
}
