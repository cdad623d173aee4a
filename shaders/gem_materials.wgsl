// The mesh tracer's surfaces: every material of a mesh hit but the spectral
// dielectric, the floor in its three dressings, and the miss.
//
// A surface does not light itself. It describes its response in a `Shade`
// record, and the path loop (gem.wgsl) evaluates the record with one copy
// of each expensive step: the softbox and sun lighting with its shadow rays,
// the direction sampling, and the environment look-ups. The compiler inlines
// every call, so a step written once per material would be compiled once
// per material. A material draws its own random numbers here in its own
// order; the loop's steps then draw theirs in a fixed order (softboxes, sun,
// sampled direction), which is the order every material uses.

// How the path goes on after a surface.
const SCATTER_NONE: u32 = 0u;
const SCATTER_LOBE: u32 = 1u;        // power-cosine lobe around `axis`; falls back to `axis` below the surface `sn`
const SCATTER_LOBE_FLOOR: u32 = 2u;  // power-cosine lobe, lifted to at least 1e-3 above the floor
const SCATTER_LOBE_FREE: u32 = 3u;   // power-cosine lobe without fallback (a terminal coat's look-up)
const SCATTER_COSINE: u32 = 4u;      // cosine hemisphere about `axis`
const SCATTER_FIXED: u32 = 5u;       // exactly `axis` (the dielectric's reflection or refraction)

// The state a path carries from bounce to bounce.
struct Path {
  ro: vec3<f32>,
  rd: vec3<f32>,
  tint: vec3<f32>,  // spectral or Fresnel colour weight
  thru: f32,        // scalar throughput
  vol: vec3<f32>,   // volumetric transmittance
  inside: bool,     // inside a dielectric
}

// One surface's response. A terminal surface ends the path with
// tint x thru x vol x (emit + direct light + environment look-ups); any
// other continues along the sampled direction from p.
struct Shade {
  terminal: bool,
  p: vec3<f32>,
  emit: vec3<f32>,
  // Direct light at p, about the normal ln: the softboxes (nee) with response
  // kd + GGX(rough, f0) when spec is set, light 0 at weight 1 and the others
  // at w_rest; light from behind (cs <= 0) passes through with colour `back`
  // unshadowed. The sun (sun) with albedo sun_alb.
  ln: vec3<f32>,
  nee: bool,
  kd: vec3<f32>,
  spec: bool,
  rough: f32,
  f0: vec3<f32>,
  w_rest: f32,
  back: vec3<f32>,
  sun: bool,
  sun_alb: vec3<f32>,
  // The sampled direction (SCATTER_*), its axis, lobe exponent and the
  // normal a lobe must stay above.
  scatter: u32,
  axis: vec3<f32>,
  expo: f32,
  sn: vec3<f32>,
  // Environment look-ups, added with their weights: env_count of them (at
  // most 2). The first may look along the sampled direction (env_scattered)
  // and in the dark studio instead of env (env_studio).
  env_count: u32,
  env_dir0: vec3<f32>,
  env_w0: vec3<f32>,
  env_dir1: vec3<f32>,
  env_w1: vec3<f32>,
  env_studio: bool,
  env_scattered: bool,
  // The denoiser's albedo for a material that takes one of its ways at
  // random (a coat's reflection or what lies under it, ink or no ink): the
  // mean over its ways, the same whichever was taken, so that a pixel's
  // guide does not carry the noise of the choices its samples made. Unset
  // (w = 0), the guide is read from the shade itself.
  guide: vec4<f32>,
}

// An empty terminal shade at p: the path ends with nothing added.
fn shade_at(p: vec3<f32>) -> Shade {
  var s: Shade;
  s.terminal = true;
  s.p = p;
  s.w_rest = 1.0;
  return s;
}

// A shade that continues along a lobe of exponent e around m, above n.
fn shade_lobe(p: vec3<f32>, m: vec3<f32>, e: f32, n: vec3<f32>) -> Shade {
  var s = shade_at(p);
  s.terminal = false;
  s.scatter = SCATTER_LOBE;
  s.axis = m;
  s.expo = e;
  s.sn = n;
  return s;
}

fn add_env(s: ptr<function, Shade>, dir: vec3<f32>, w: vec3<f32>) {
  if ((*s).env_count == 0u) {
    (*s).env_dir0 = dir;
    (*s).env_w0 = w;
  } else {
    (*s).env_dir1 = dir;
    (*s).env_w1 = w;
  }
  (*s).env_count += 1u;
}

fn set_nee(s: ptr<function, Shade>, n: vec3<f32>, kd: vec3<f32>) {
  (*s).nee = true;
  (*s).ln = n;
  (*s).kd = kd;
}

fn set_nee_spec(s: ptr<function, Shade>, n: vec3<f32>, kd: vec3<f32>, rough: f32, f0: vec3<f32>) {
  set_nee(s, n, kd);
  (*s).spec = true;
  (*s).rough = rough;
  (*s).f0 = f0;
}

fn set_sun(s: ptr<function, Shade>, n: vec3<f32>, albedo: vec3<f32>) {
  (*s).sun = true;
  (*s).ln = n;
  (*s).sun_alb = albedo;
}

fn max3(v: vec3<f32>) -> f32 {
  return max(v.x, max(v.y, v.z));
}

fn decal_at(uv: vec2<f32>) -> vec4<f32> {
  return textureSampleLevel(decal_tex, decal_smp, uv, 0.0);
}

fn map_at(t: texture_2d<f32>, uv: vec2<f32>) -> vec4<f32> {
  return textureSampleLevel(t, cc_smp, uv, 0.0);
}

fn in_unit_square(uv: vec2<f32>) -> bool {
  return all(uv >= vec2<f32>(0.0)) && all(uv <= vec2<f32>(1.0));
}

// atan2 that is 0 at the origin, where the angle has no value.
fn angle_of(y: f32, x: f32) -> f32 {
  return select(0.0, atan2(y, x), x != 0.0 || y != 0.0);
}

// ---------------------------------------------------------------------------
// Triplanar maps (granite)
// ---------------------------------------------------------------------------

fn tri_w(n: vec3<f32>) -> vec3<f32> {
  let w = max(abs(n) - 0.2, vec3<f32>(0.0));
  return w / (w.x + w.y + w.z + 1e-5);
}

fn tri_col(t: texture_2d<f32>, p: vec3<f32>, w: vec3<f32>, s: f32) -> vec3<f32> {
  return map_at(t, p.yz * s).rgb * w.x + map_at(t, p.xz * s).rgb * w.y + map_at(t, p.xy * s).rgb * w.z;
}

fn tri_norm(t: texture_2d<f32>, p: vec3<f32>, ng: vec3<f32>, w: vec3<f32>, s: f32) -> vec3<f32> {
  let mx = map_at(t, p.yz * s).rgb * 2.0 - 1.0;
  let my = map_at(t, p.xz * s).rgb * 2.0 - 1.0;
  let mz = map_at(t, p.xy * s).rgb * 2.0 - 1.0;
  let px = vec3<f32>(0.0, mx.y, mx.x);
  let py = vec3<f32>(my.x, 0.0, my.y);
  let pz = vec3<f32>(mz.x, mz.y, 0.0);
  return normalize_or(ng + (px * w.x + py * w.y + pz * w.z) * 0.7, ng);
}

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

// 5: blue sapphire, a coated dielectric (index 1.77).
fn shade_sapphire(p: vec3<f32>, rd: vec3<f32>, n_hit: vec3<f32>, ng: vec3<f32>) -> Shade {
  let n = select(-n_hit, n_hit, dot(rd, ng) < 0.0);
  let f = fresnel_dielectric(clamp(dot(-rd, n), 0.0, 1.0), 1.0, 1.77);
  let blue = vec3<f32>(0.020, 0.075, 0.30);
  let guide = vec4<f32>(mix(blue * 2.6, vec3<f32>(1.0), f), 1.0);
  if (rand() < f) {
    var coat = shade_lobe(p, reflect(rd, n), 3200.0, n);
    coat.guide = guide;
    return coat;
  }
  var s = shade_at(p);
  s.guide = guide;
  set_sun(&s, n, blue * 2.6);
  s.emit = blue * u.sun_ambient * 3.0 + blue * 0.10;
  return s;
}

// 8: clay. In clay mode a fixed key and fill, no shadows, no scene lights.
fn shade_clay(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>) -> Shade {
  let albedo = vec3<f32>(0.55);
  var s = shade_at(p);
  if (u.shade_clay > 0.5) {
    let key = normalize(-u.cam_fwd * 0.55 + u.cam_up * 0.75 - u.cam_right * 0.35);
    let fill = normalize(-u.cam_fwd * 0.20 - u.cam_up * 0.40 + u.cam_right * 0.60);
    s.emit = albedo * (0.13 + 0.80 * max(dot(n, key), 0.0) + 0.20 * max(dot(n, fill), 0.0));
    return s;
  }
  set_nee(&s, n, albedo / PI);
  s.emit = albedo * 0.05;
  add_env(&s, n, albedo * 0.4);
  return s;
}

// 24: granite rock, triplanar maps.
fn shade_rock(p: vec3<f32>, rd: vec3<f32>, ng: vec3<f32>) -> Shade {
  let sc = 0.16;
  let w = tri_w(ng);
  let n = tri_norm(rock_nrm, p, ng, w, sc);
  let albedo = tri_col(rock_alb, p, w, sc) * 0.9;
  let rough = clamp(tri_col(rock_rgh, p, w, sc).r, 0.35, 1.0);
  var s = shade_at(p);
  set_nee(&s, n, albedo / PI);
  s.emit = albedo * 0.03;
  add_env(&s, n, albedo * 0.30);
  let cos_v = clamp(dot(-rd, n), 0.0, 1.0);
  add_env(&s, reflect(rd, n), vec3<f32>((0.03 + 0.06 * pow5(1.0 - cos_v)) * (1.0 - rough)));
  return s;
}

// 25: raw metal card, planar brushed-metal maps.
fn shade_raw_metal(path: ptr<function, Path>, p: vec3<f32>, nf: vec3<f32>) -> Shade {
  let rd = (*path).rd;
  let uv = p.xz * 0.14;
  let tn = map_at(met_nrm, uv).rgb * 2.0 - 1.0;
  let n = normalize_or(nf + vec3<f32>(tn.x, 0.0, tn.y) * 0.5, nf);
  let base = map_at(met_alb, uv).rgb;
  let rough = clamp(map_at(met_rgh, uv).r, 0.10, 0.85);
  (*path).tint *= schlick(base * 0.50, clamp(dot(-rd, n), 0.0, 1.0));
  if (max3((*path).tint) * (*path).thru < 2e-4) {
    return shade_at(p);
  }
  return shade_lobe(p, reflect(rd, n), mix(1400.0, 40.0, rough), n);
}

// 7: scanned concrete, tinted and textured; floor_rough carries the tile
// scale, paper.x the tooth and paper.y its frequency.
fn shade_concrete(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>) -> Shade {
  let tb = basis(n);
  let sc = max(u.paper.y, 0.1);
  let uv = vec2<f32>(dot(p, tb[0]), dot(p, tb[1]));
  let e = 0.14;
  let h0 = fbm2(uv * 1.4 * sc);
  let hu = fbm2((uv + vec2<f32>(e, 0.0)) * 1.4 * sc);
  let hv = fbm2((uv + vec2<f32>(0.0, e)) * 1.4 * sc);
  let nb = normalize(n + tb * vec3<f32>(h0 - hu, h0 - hv, 0.0) * u.paper.x * 0.7);
  let tc = select(vec2<f32>(p.x + p.z, p.y), vec2<f32>(p.x, p.z), abs(nb.y) > 0.5) * u.floor_rough;
  let albedo = map_at(cc_albedo, tc).rgb * u.floor_tint;
  let rough = clamp(map_at(cc_rough, tc).r, 0.35, 0.98);
  var s = shade_at(p);
  set_nee_spec(&s, nb, albedo / PI, rough, vec3<f32>(0.04));
  s.w_rest = 0.18;  // one dominant key
  s.emit = albedo * vec3<f32>(0.06, 0.061, 0.059);
  add_env(&s, nb, albedo * 0.35);
  let cos_v = clamp(dot(nb, -rd), 0.0, 1.0);
  add_env(&s, reflect(rd, nb), vec3<f32>((0.04 + 0.96 * pow5(1.0 - cos_v)) * (1.0 - 0.85 * rough) * 0.55));
  return s;
}

// 9-11 and 17-20: card faces, cover glass over an emissive print (atlas row
// idx of the decal).
fn shade_card(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>, mat: u32) -> Shade {
  let idx = select(mat - 14u, mat - 9u, mat <= 11u);
  let f = fresnel_dielectric(clamp(dot(-rd, n), 0.0, 1.0), 1.0, 2.60);
  let reflects = rand() < f;
  // The print's light is looked up for the reflection too when the
  // denoiser's guide needs it (the mean of the two ways has the lettering).
  var glow = vec3<f32>(0.0);
  if (!reflects || u.write_guides > 0.5) {
    glow = card_glow(p, idx);
  }
  let guide = vec4<f32>(mix(glow, vec3<f32>(1.0), f), 1.0);
  if (reflects) {
    var coat = shade_lobe(p, reflect(rd, n), 5200.0, n);
    coat.guide = guide;
    return coat;
  }
  var s = shade_at(p);
  s.emit = glow;
  s.guide = guide;
  return s;
}

// The light of card idx's print at p: nothing off the print.
fn card_glow(p: vec3<f32>, idx: u32) -> vec3<f32> {
  let o = u.card_o[idx];
  if (o.w > 0.0) {
    let uk = u.card_u[idx];
    let vk = u.card_v[idx];
    let rel = p - o.xyz;
    let f_uv = vec2<f32>(dot(rel, uk.xyz) * uk.w, dot(rel, vk.xyz) * vk.w);
    if (in_unit_square(f_uv)) {
      let texel = decal_at(vec2<f32>(f_uv.x, (f_uv.y + f32(idx)) / 6.0));
      return texel.rgb * texel.a * o.w;
    }
  }
  return vec3<f32>(0.0);
}

// 14 and 15: anodized aluminium, coloured (with a spine print) and black.
fn shade_anodized(path: ptr<function, Path>, p: vec3<f32>, n: vec3<f32>, mat: u32) -> Shade {
  let rd = (*path).rd;
  var base = select(vec3<f32>(0.015, 0.016, 0.020), u.metal_f0, mat == 14u);
  if (mat == 14u && n.z > 0.28 && p.x < -0.60 && p.y > -1.05 && p.y < 1.02) {
    let spine_cx = -1.05 + 0.22 * (p.y - 0.35) * (p.y - 0.35);
    let du = clamp((1.02 - p.y) / 2.05, 0.0, 1.0);
    let dv = clamp((spine_cx + 0.15 - p.x) / 0.30, 0.0, 1.0);
    let ink = decal_at(vec2<f32>(du, dv)).a;
    if (rand() < ink) {
      // Matte white ink, lit by the softboxes and a flat ambient.
      base = vec3<f32>(0.90);
      var s = shade_at(p);
      set_nee(&s, n, base / PI);
      s.emit = base * 0.32;
      return s;
    }
  }
  // A dyed aluminium mirror under a clear coat, brushed along the vertical.
  // A face looking straight up or down has no vertical direction in it; it
  // is brushed along its tangent frame's first axis.
  let brush = normalize_or(vec3<f32>(0.0, 1.0, 0.0) - n * n.y, basis(n)[0]);
  let cross_b = normalize(cross(n, brush));
  let across = dot(p, cross_b);
  let scratch = sin(340.0 * across) * 0.55 + sin(811.0 * across + 1.7) * 0.30;
  let wear = select(0.0044, 0.0030, mat == 14u);
  let gn = normalize(n + brush * scratch * wear);
  let mottle = 1.0 + 0.35 * fbm2(vec2<f32>(dot(p, brush), across) * 3.0);
  let cos_i = clamp(dot(-rd, gn), 0.0, 1.0);
  let coat = 0.05 + 0.95 * pow5(1.0 - cos_i);
  var r_along = 0.010;
  var r_across = 0.030;
  if (!(rand() < coat)) {
    let depth = 1.0 / max(cos_i, 0.18);
    (*path).tint *= pow(max(base, vec3<f32>(0.0)), vec3<f32>(depth)) * 0.92;
    if (max3((*path).tint) * (*path).thru < 2e-4) {
      return shade_at(p);
    }
    r_along = 0.016;
    r_across = 0.060;
  }
  let m = reflect(rd, gn);
  let j_along = rand() - 0.5;
  let j_across = rand() - 0.5;
  var d = normalize_or(m + brush * j_along * r_along * mottle + cross_b * j_across * r_across * mottle, m);
  if (dot(d, gn) < 1e-3) {
    d = m;
  }
  var s = shade_at(p);
  add_env(&s, d, vec3<f32>(1.0));
  s.env_studio = true;
  return s;
}

// 16: braided rope; the weave is a bump field in the texture coordinates
// (u around, v along).
fn shade_rope(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>, uv: vec2<f32>) -> Shade {
  let tb = basis(n);
  let d1 = 34.0 * uv.x + 26.0 * uv.y;
  let d2 = 34.0 * uv.x - 26.0 * uv.y;
  let over = max(cos(PI * d1), cos(PI * d2));
  let h = pow(clamp(over, 0.0, 1.0), 0.6);
  let gu = cos(PI * (d1 + 0.5)) - cos(PI * (d1 - 0.5));
  let gv = cos(PI * (d2 + 0.5)) - cos(PI * (d2 - 0.5));
  let nb = normalize(n + tb * vec3<f32>(gu, gv, 0.0) * 0.55);
  let cell = floor(vec2<f32>(d1, d2) * 0.5);
  let r = fract(sin(dot(cell, vec2<f32>(12.99, 78.23))) * 43758.5);
  var albedo = vec3<f32>(0.09, 0.27, 0.74) * (0.6 + 0.4 * h);
  if (r > 0.86) {
    albedo = mix(albedo, vec3<f32>(0.66, 0.55, 0.32), 0.82);  // tan flecks
  }
  albedo *= 0.55 + 0.45 * h;
  var s = shade_at(p);
  set_nee_spec(&s, nb, albedo / PI, 0.42, vec3<f32>(0.04));
  s.emit = albedo * 0.03;
  add_env(&s, nb, albedo * 0.35);
  return s;
}

// 22: dark brushed steel hub, brushed radially about the z axis.
fn shade_hub(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>) -> Shade {
  let f0 = vec3<f32>(0.105, 0.110, 0.120);
  let rr = normalize_or(vec3<f32>(p.x, p.y, 0.0), vec3<f32>(1.0, 0.0, 0.0));
  let brush = normalize_or(cross(n, rr), basis(n)[0]);
  let hub_r = length(p.xy);
  let fade = sstep(0.10, 0.55, abs(dot(n, rd))) * sstep(0.22, 0.42, hub_r);
  let gn = normalize_or(n + brush * sin(angle_of(p.y, p.x) * 240.0) * 0.008 * fade, n);
  var s = shade_at(p);
  set_nee_spec(&s, gn, vec3<f32>(0.0), 0.09, f0);
  let cos_v = clamp(dot(gn, -rd), 0.0, 1.0);
  add_env(&s, reflect(rd, gn), schlick(f0, cos_v) * 1.25);
  add_env(&s, n, f0 * 0.09);
  return s;
}

// 29: cream porcelain with a warm rim.
fn shade_porcelain(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>) -> Shade {
  let cream = vec3<f32>(0.929, 0.918, 0.874);
  var s = shade_at(p);
  set_nee_spec(&s, n, cream / PI, 0.42, vec3<f32>(0.05));
  if (u.set_mode == 1u) {
    set_sun(&s, n, cream * 1.1);
    s.emit = cream * u.sun_ambient * mix(vec3<f32>(1.0), u.floor_tint, 0.25) * 2.2;
  }
  let cos_v = clamp(dot(n, -rd), 0.0, 1.0);
  let rim = pow(1.0 - cos_v, 2.6);
  s.emit += vec3<f32>(1.00, 0.741, 0.318) * rim * 1.55;
  add_env(&s, reflect(rd, n), vec3<f32>(0.04 + 0.10 * rim));
  return s;
}

// 27 and 28: lacquered cherry (lit through from behind) and its stem.
fn shade_cherry(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>, mat: u32) -> Shade {
  let cherry = mat == 27u;
  let albedo = select(vec3<f32>(0.055, 0.070, 0.030), vec3<f32>(0.90, 0.010, 0.020), cherry);
  var s = shade_at(p);
  set_nee_spec(&s, n, albedo / PI, select(0.55, 0.10, cherry), vec3<f32>(0.055));
  if (cherry) {
    s.back = albedo * 0.75;
  }
  if (u.set_mode == 1u) {
    set_sun(&s, n, albedo * 1.15);
    s.emit = albedo * u.sun_ambient * mix(vec3<f32>(1.0), u.floor_tint, 0.15) * 2.6;
  }
  // The clear coat: one glint direction, drawn after the lights.
  let cos_v = clamp(dot(n, -rd), 0.0, 1.0);
  let fv = 0.055 + 0.945 * pow5(1.0 - cos_v);
  s.scatter = SCATTER_LOBE_FREE;
  s.axis = reflect(rd, n);
  s.expo = 220.0;
  add_env(&s, vec3<f32>(0.0), vec3<f32>(fv * select(0.5, 0.45, cherry)));
  s.env_scattered = true;
  return s;
}

// 26: aluminium can with a label wrapped around y.
fn shade_can(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>) -> Shade {
  var albedo = vec3<f32>(0.88, 0.89, 0.90);
  var f0 = albedo;
  var rough = 0.14;
  if (p.y > 0.30 && p.y < 2.02) {
    let uu = fract(0.5 - angle_of(p.z, p.x) / TAU);
    let vl = 1.0 - (p.y - 0.30) / (2.02 - 0.30);
    let texel = decal_at(vec2<f32>(uu, vl));
    if (texel.a > 0.02) {
      albedo = mix(albedo, texel.rgb, texel.a);
      f0 = mix(f0, vec3<f32>(0.05), texel.a);
      rough = mix(rough, 0.30, texel.a);
    }
  }
  let lbl = 1.0 - clamp((f0.x - 0.05) / 0.85, 0.0, 1.0);  // printed film rather than bare metal
  var s = shade_at(p);
  set_nee_spec(&s, n, albedo * lbl / PI, rough, f0);
  let cos_v = clamp(dot(n, -rd), 0.0, 1.0);
  add_env(&s, reflect(rd, n), schlick(f0, cos_v) * (1.0 - 0.6 * rough));
  return s;
}

// 21: white rubber with moulded sidewall lettering; the tyre's axis and
// basis ride in card slot 0, its colour in metal_f0, its roughness in
// metal_gloss.
fn shade_rubber(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>) -> Shade {
  let tb = basis(n);
  let uvw = vec2<f32>(dot(p, tb[0]), dot(p, tb[1])) * 22.0;
  let e = 0.6;
  let h0 = fbm2(uvw);
  let hu = fbm2(uvw + vec2<f32>(e, 0.0));
  let hv = fbm2(uvw + vec2<f32>(0.0, e));
  let graze = sstep(0.10, 0.55, abs(dot(n, rd)));
  let nb = normalize(n + tb * vec3<f32>(h0 - hu, h0 - hv, 0.0) * 0.035 * graze);
  var albedo = u.metal_f0;
  var inked = 0.0;  // the chance that the ink darkens this point
  if (u.card_o[0].w > 0.5) {
    let lz = dot(p, u.card_o[0].xyz);
    let lx = dot(p, u.card_u[0].xyz);
    let ly = dot(p, u.card_v[0].xyz);
    let radius = length(vec2<f32>(lx, ly));
    if (lz > 0.03 && radius > 0.60 && radius < 0.99) {
      let uu = 0.5 - angle_of(ly, lx) / TAU;
      let vs = (radius - 0.60) / 0.39;
      let ink = decal_at(vec2<f32>(uu, vs)).a;
      inked = clamp(ink * u.decal_ink, 0.0, 1.0);
      if (rand() < ink * u.decal_ink) {
        albedo *= 0.42;
      }
    }
  }
  let rough = clamp(u.metal_gloss, 0.30, 0.85);
  var s = shade_at(p);
  set_nee_spec(&s, nb, albedo / PI, rough, vec3<f32>(0.045));
  s.guide = vec4<f32>(u.metal_f0 * (1.0 - 0.58 * inked) + 0.045, 1.0);
  s.emit = albedo * 0.05;
  add_env(&s, nb, albedo * 0.5);
  let cos_v = clamp(dot(nb, -rd), 0.0, 1.0);
  add_env(&s, reflect(rd, nb), vec3<f32>((0.04 + 0.96 * pow5(1.0 - cos_v)) * (1.0 - 0.7 * rough) * 0.20));
  return s;
}

// 64 and up: an imported metal/roughness material.
fn shade_pbr(p: vec3<f32>, rd: vec3<f32>, n: vec3<f32>, mat: u32, uv: vec2<f32>) -> Shade {
  let count = arrayLength(&pbr_mats);
  let pm = pbr_mats[min(mat - 64u, max(count, 1u) - 1u)];
  var albedo = pm.albedo_metal.xyz;
  if (pm.tex_flags.x > 0.5) {
    albedo *= decal_at(uv).rgb;  // the base-colour texture rides in the decal slot
  }
  let metal = clamp(pm.albedo_metal.w, 0.0, 1.0);
  let rough = clamp(pm.emis_rough.w, 0.045, 1.0);
  let f0 = mix(vec3<f32>(0.04), albedo, metal);
  let kd = albedo * (1.0 - metal);
  var s = shade_at(p);
  s.emit = pm.emis_rough.xyz;
  set_nee_spec(&s, n, kd / PI, rough, f0);
  let cos_v = clamp(dot(n, -rd), 0.0, 1.0);
  add_env(&s, reflect(rd, n), schlick(f0, cos_v) * (1.0 - rough) * (1.0 - rough));
  add_env(&s, n, kd * 0.30);
  return s;
}

// 1, 2, 3, 6, 12 and the unassigned ids: opaque glossy metals. 1 is dark
// brushed carbon printed with hot foil from the decal on upward faces.
fn shade_metal(path: ptr<function, Path>, p: vec3<f32>, nf: vec3<f32>, mat: u32) -> Shade {
  let rd = (*path).rd;
  var n = nf;
  var f0 = vec3<f32>(0.040, 0.043, 0.052);
  var e = 420.0;
  if (mat == 1u) {
    var foil = 0.0;
    if (u.decal_rect.z > 0.0 && n.y > 0.9) {
      let uv = vec2<f32>((p.x - u.decal_rect.x) * u.decal_rect.z, (p.z - u.decal_rect.y) * u.decal_rect.w);
      if (in_unit_square(uv)) {
        let texel = decal_at(uv);
        foil = texel.a;
        f0 = mix(f0, texel.rgb, texel.a);
      }
    }
    let band = 0.5 + 0.5 * sin(410.0 * p.z + 2.2 * sin(5.7 * p.x));
    e = mix(mix(480.0, 820.0, band * band), 1500.0, foil);
    let spread = 1.0 - 0.85 * foil;
    let jz = rand() - 0.5;
    let jx = rand() - 0.5;
    n = normalize(n + vec3<f32>(jx * 0.006 * spread, 0.0, jz * 0.045 * spread));
  } else if (mat == 2u) {
    f0 = vec3<f32>(0.17, 0.10, 0.026);
    e = 1500.0;
  } else if (mat == 3u) {
    f0 = vec3<f32>(0.52, 0.53, 0.55);
    e = 1700.0;
  } else if (mat == 12u) {
    f0 = vec3<f32>(0.115, 0.122, 0.145);
    e = 160.0;
  } else if (mat == 6u) {
    f0 = vec3<f32>(1.00, 0.76, 0.34);
    e = 900.0;
    let jx = rand() - 0.5;
    let jy = rand() - 0.5;
    let jz = rand() - 0.5;
    n = normalize(n + vec3<f32>(jx, jy, jz) * 0.020);
  }
  (*path).tint *= schlick(f0, clamp(dot(-rd, n), 0.0, 1.0));
  if (max3((*path).tint) * (*path).thru < 2e-4) {
    return shade_at(p);
  }
  return shade_lobe(p, reflect(rd, n), e, n);
}

// Every mesh material but 0, at p. mh.n is the shading normal.
fn shade_surface(path: ptr<function, Path>, mh: MeshHit, mat: u32, p: vec3<f32>) -> Shade {
  let rd = (*path).rd;
  let nf = select(mh.n, -mh.n, dot(rd, mh.n) > 0.0);  // facing the ray
  if (mat == 4u) {
    // Black velvet: a dim diffuse bounce.
    (*path).thru *= 0.045;
    if ((*path).thru < 1e-4) {
      return shade_at(p);
    }
    var s = shade_at(p);
    s.terminal = false;
    s.scatter = SCATTER_COSINE;
    s.axis = nf;
    return s;
  }
  if (mat == 5u) {
    return shade_sapphire(p, rd, mh.n, mh.ng);
  }
  if (mat == 8u) {
    return shade_clay(p, rd, nf);
  }
  if (mat == 24u) {
    return shade_rock(p, rd, nf);
  }
  if (mat == 25u) {
    return shade_raw_metal(path, p, nf);
  }
  if (mat == 7u) {
    return shade_concrete(p, rd, nf);
  }
  if (mat == 13u || mat == 23u) {
    var s = shade_at(p);
    s.emit = select(vec3<f32>(3.4, 3.5, 3.7), vec3<f32>(0.10, 0.28, 1.60) * 2.2, mat == 13u);
    return s;
  }
  if ((mat >= 9u && mat <= 11u) || (mat >= 17u && mat <= 20u)) {
    return shade_card(p, rd, nf, mat);
  }
  if (mat == 14u || mat == 15u) {
    return shade_anodized(path, p, nf, mat);
  }
  if (mat == 16u) {
    return shade_rope(p, rd, nf, mh.uv);
  }
  if (mat == 22u) {
    return shade_hub(p, rd, nf);
  }
  if (mat == 29u) {
    return shade_porcelain(p, rd, nf);
  }
  if (mat == 27u || mat == 28u) {
    return shade_cherry(p, rd, nf, mat);
  }
  if (mat == 26u) {
    return shade_can(p, rd, nf);
  }
  if (mat == 21u) {
    return shade_rubber(p, rd, nf);
  }
  if (mat >= 64u) {
    return shade_pbr(p, rd, nf, mat, mh.uv);
  }
  return shade_metal(path, p, nf, mat);
}

// ---------------------------------------------------------------------------
// Floor and miss
// ---------------------------------------------------------------------------

// The ground at distance t_floor along the path's ray.
fn shade_floor(path: ptr<function, Path>, t_floor: f32) -> Shade {
  let rd = (*path).rd;
  let p = (*path).ro + rd * t_floor;
  var s = shade_at(p);
  if (u.shade_clay > 0.5) {
    // Matte grey with a 1-unit grid and the world axes (X red on z = 0, Z
    // blue on x = 0), lines widening with distance.
    let w = 0.006 * t_floor + 0.006;
    let cell = abs(fract(p.xz + 0.5) - 0.5);
    let fade = exp(-length(p.xz) * 0.045);
    let gl = (1.0 - sstep(w * 0.5, w, min(cell.x, cell.y))) * fade;
    var alb = vec3<f32>(mix(0.20, 0.145, gl));
    let wa = 1.6 * w;
    let ax = (1.0 - sstep(wa * 0.5, wa, abs(p.z))) * fade;
    let az = (1.0 - sstep(wa * 0.5, wa, abs(p.x))) * fade;
    alb = mix(alb, vec3<f32>(0.40, 0.11, 0.12), ax);
    alb = mix(alb, vec3<f32>(0.10, 0.16, 0.44), az);
    let key = normalize(-u.cam_fwd * 0.55 + u.cam_up * 0.75 - u.cam_right * 0.35);
    let fill = normalize(-u.cam_fwd * 0.20 - u.cam_up * 0.40 + u.cam_right * 0.60);
    s.emit = alb * (0.13 + 0.80 * max(key.y, 0.0) + 0.20 * max(fill.y, 0.0));
    return s;
  }
  if (u.set_mode == 1u) {
    // The paper: sun and sky, terminal.
    let n = paper_normal(p, vec3<f32>(0.0, 1.0, 0.0));
    let albedo = u.floor_tint * (1.0 + u.paper.z * fbm2(vec2<f32>(p.x, p.z) * 0.09));
    set_sun(&s, n, albedo);
    s.emit = albedo * u.sun_ambient * 2.4;
    if (u.floor_rough > 0.0) {
      add_env(&s, reflect(rd, n), vec3<f32>(u.floor_rough * 0.12));
    }
    return s;
  }
  // Glossy floor: a dielectric of index 1.5.
  let f = fresnel_dielectric(clamp(-rd.y, 0.0, 1.0), 1.0, 1.5);
  s.terminal = false;
  let tinted = any(u.floor_tint > vec3<f32>(0.0));
  s.guide = vec4<f32>(mix(select(vec3<f32>(u.floor_albedo), u.floor_tint, tinted), vec3<f32>(1.0), f), 1.0);
  if (rand() < f) {
    s.scatter = SCATTER_LOBE_FLOOR;  // a blurred mirror
    s.axis = reflect(rd, vec3<f32>(0.0, 1.0, 0.0));
    s.expo = u.floor_gloss;
    return s;
  }
  if (tinted) {
    (*path).vol *= u.floor_tint;
  } else {
    (*path).thru *= u.floor_albedo;
  }
  if ((*path).thru < 1e-4) {
    return shade_at(p);
  }
  s.scatter = SCATTER_COSINE;
  s.axis = vec3<f32>(0.0, 1.0, 0.0);
  return s;
}

// Neither mesh nor floor: the world beyond, along the path's ray.
fn shade_miss(path: ptr<function, Path>, bounce: u32) -> Shade {
  let rd = (*path).rd;
  var s = shade_at((*path).ro);
  if (u.shade_clay > 0.5) {
    let up2 = clamp(rd.y * 0.5 + 0.5, 0.0, 1.0);
    s.emit = vec3<f32>(mix(0.185, 0.105, up2));
    return s;
  }
  if (u.bg_vertical > 0.5) {
    if (bounce == 0u) {
      // The camera sees a ramp over the frame, bottom to top, with a soft
      // vignette in the corners.
      let fwd = max(dot(rd, u.cam_fwd), 0.15);
      let vs = dot(rd, u.cam_up) / fwd;
      let hs = dot(rd, u.cam_right) / fwd;
      let up = clamp(vs / u.tan_half_fov * 0.5 + 0.5, 0.0, 1.0);
      let grad = mix(u.back_lo, u.back_hi, up);
      let r2 = (vs * vs + hs * hs) / (u.tan_half_fov * u.tan_half_fov);
      s.emit = grad * (1.0 - 0.28 * clamp(r2 * 0.5, 0.0, 1.0));
      return s;
    }
    add_env(&s, rd, vec3<f32>(1.0));
    s.env_studio = u.bg_backlit <= 0.5;  // a dark room keeps black metal black
    return s;
  }
  add_env(&s, rd, vec3<f32>(1.0));
  return s;
}
