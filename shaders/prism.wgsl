// Raster preview of the optical bench: the glass solid as a triangle mesh
// with a cheap stand-in for dispersion, three fixed channels refracted
// through three indices into a studio gradient.

struct RasterUniforms {
  view_proj: mat4x4<f32>,
  cam_pos: vec3<f32>,
  _p0: f32,
  ior_rgb: vec3<f32>,
  _p1: f32,
  light_dir: vec3<f32>,
  _p2: f32,
}

@group(0) @binding(0) var<uniform> u: RasterUniforms;

struct VsOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) world: vec3<f32>,
  @location(1) normal: vec3<f32>,
}

@vertex
fn vs_main(@location(0) position: vec3<f32>, @location(1) normal: vec3<f32>) -> VsOut {
  var out: VsOut;
  out.clip = u.view_proj * vec4<f32>(position, 1.0);
  out.world = position;
  out.normal = normalize(normal);
  return out;
}

// A floor-to-sky gradient with a bright horizon band.
fn sample_env(dir: vec3<f32>) -> vec3<f32> {
  let t = clamp(dir.y * 0.5 + 0.5, 0.0, 1.0);
  let band = smoothstep(0.45, 0.5, t) * (1.0 - smoothstep(0.5, 0.55, t));
  return mix(vec3<f32>(0.05, 0.05, 0.07), vec3<f32>(0.55, 0.62, 0.78), t) + vec3<f32>(0.9, 0.88, 0.85) * band * 0.8;
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
  let n = normalize(in.normal);
  let view = normalize(in.world - u.cam_pos);
  let reflection = sample_env(reflect(view, n));
  // Each channel bends by its own index: the cheap dispersion.
  let refraction = vec3<f32>(sample_env(refract(view, n, 1.0 / u.ior_rgb.r)).r,
                             sample_env(refract(view, n, 1.0 / u.ior_rgb.g)).g,
                             sample_env(refract(view, n, 1.0 / u.ior_rgb.b)).b);
  let r0 = (1.0 - u.ior_rgb.g) / (1.0 + u.ior_rgb.g);
  let f0 = r0 * r0;
  let c = clamp(1.0 - dot(-view, n), 0.0, 1.0);
  let fresnel = f0 + (1.0 - f0) * c * c * c * c * c;
  // A glint on the facets where the beam would reflect into the eye.
  let glint = pow(max(dot(reflect(u.light_dir, n), -view), 0.0), 200.0);
  var colour = mix(refraction, reflection, fresnel) + vec3<f32>(glint);
  colour = colour / (colour + vec3<f32>(1.0));
  return vec4<f32>(pow(colour, vec3<f32>(1.0 / 2.2)), 1.0);
}
