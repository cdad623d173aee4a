// The mesh tracer's transport: one invocation per pixel, and per sample one
// light path of one wavelength, traced from the camera through the subject's
// triangles (a BVH) into the studio. The wavelength fixes the glass's index
// through its Sellmeier curve, so dispersion comes out of the physics.
//
// Compiled after the tracer's interface (uniform block `u`, bindings), the
// prelude, the studio and the materials.
//
// Mesa compiles WGSL by inlining every call, so the costly steps are written
// to appear once: one loop casts every ray of a path through a single call
// of `hit_mesh` (path segments and shadow rays alike), and the direct light,
// the direction sampler and the environment look-up are each evaluated in
// one place for all surfaces (see `Shade`).

// A sample that is not a number adds this instead. A NaN sample is a fault
// of the shader, never noise; the tests swap in a marker they can see.
const NAN_SAMPLE: vec3<f32> = vec3<f32>(0.0);

struct MeshHit {
  t: f32,
  n: vec3<f32>,   // unit shading normal
  ng: vec3<f32>,  // unit geometric normal
  hit: bool,
  mat: u32,
  uv: vec2<f32>,
}

// Counting the BVH walk's work: a benchmark's variant of this shader sets
// COUNT_WALK to true, and each sample then adds (nodes visited, each with
// two boxes; triangles tested; rays cast) to the sums instead of its
// radiance. Off, every count is behind a constant false and compiles away.
const COUNT_WALK: bool = false;
var<private> walk: vec3<f32>;

// Set while the ray being traced is a shadow ray: only whether it hits
// matters, so the walk stops at the first triangle it finds.
var<private> shadow_query: bool;

const NO_TRI: u32 = 0xffffffffu;
const WALK_LEAF: u32 = 0x80000000u;
// A stack entry whose box lies beyond the nearest hit found since it was
// pushed: popped and dropped.
const WALK_SKIP: u32 = 0xffffffffu;

// Where a ray enters and leaves a box: (near, far) along it. The slab
// distances (b - ro) / rd are formed as b * inv - ro * inv, one multiply-add
// per plane with ro * inv (`ro_inv`, negated) taken once per ray (the
// software GPU does not fuse it: it multiplies, then adds). For a ray of
// numbers they are never NaN: the inverse is limited so that every corner
// times it stays finite, so at worst an infinite ro_inv (an origin far beyond
// the mesh) makes them infinite. They are therefore ordered by plain
// comparisons, which pick what min and max would; the software GPU's min and
// max spend three instructions each on NaN operands, and the walk takes
// twenty of them a node.
fn box_span(bmin: vec3<f32>, bmax: vec3<f32>, ro_inv: vec3<f32>, inv: vec3<f32>) -> vec2<f32> {
  let t0 = fma(bmin, inv, ro_inv);
  let t1 = fma(bmax, inv, ro_inv);
  let lo = select(t1, t0, t0 < t1);
  let hi = select(t1, t0, t0 > t1);
  let near_xy = select(lo.y, lo.x, lo.x > lo.y);
  let far_xy = select(hi.y, hi.x, hi.x < hi.y);
  return vec2<f32>(select(lo.z, near_xy, near_xy > lo.z), select(hi.z, far_xy, far_xy < hi.z));
}

// Node `i` of the walk hierarchy, its corners formed from their grid steps.
fn walk_node(i: u32, origin: vec3<f32>, step: vec3<f32>) -> WalkNode {
  let a = walk_nodes[2u + i * 2u];
  let b = walk_nodes[3u + i * 2u];
  let a_lo = vec4<f32>(a & vec4<u32>(0xffffu));
  let a_hi = vec4<f32>(a >> vec4<u32>(16u));
  let b_lo = vec2<f32>(b.xy & vec2<u32>(0xffffu));
  let b_hi = vec2<f32>(b.xy >> vec2<u32>(16u));
  let lmin = vec3<f32>(a_lo.x, a_hi.x, a_lo.y);
  let lmax = vec3<f32>(a_hi.y, a_lo.z, a_hi.z);
  let rmin = vec3<f32>(a_lo.w, a_hi.w, b_lo.x);
  let rmax = vec3<f32>(b_hi.x, b_lo.y, b_hi.y);
  return WalkNode(origin + lmin * step, b.z, origin + lmax * step, origin + rmin * step, b.w, origin + rmax * step);
}

// The nearest triangle hit with EPS < t < tmax: a stack walk of the walk
// hierarchy (walk_nodes, nearer child first) with Moller-Trumbore tests.
// Of equally near hits the lowest triangle index wins, whatever order the
// walk meets them in. For a shadow query, any hit in that range.
fn hit_mesh(ro: vec3<f32>, rd: vec3<f32>, tmax: f32) -> MeshHit {
  // 1e30 stands in for the inverse of a zero component, within the header's
  // limit (1e30 itself unless the mesh lies very far out).
  let limit = bitcast<f32>(walk_nodes[0].w);
  let inv = clamp(select(1.0 / rd, vec3<f32>(limit), abs(rd) < vec3<f32>(1e-9)), vec3<f32>(-limit), vec3<f32>(limit));
  let ro_inv = -ro * inv;
  let grid_origin = bitcast<vec3<f32>>(walk_nodes[0].xyz);
  let grid_step = bitcast<vec3<f32>>(walk_nodes[1].xyz);
  var best = tmax;
  var best_tri = NO_TRI;
  var best_uv = vec2<f32>(0.0);
  // Pending far children and where the ray enters their boxes.
  var stack: array<u32, 48>;
  var stack_t: array<f32, 48>;
  var sp = 0u;
  var cur = 0u;  // the root, always an internal node
  if (COUNT_WALK) {
    walk.z += 1.0;
  }
  loop {
    if (cur != WALK_SKIP) {
      if ((cur & WALK_LEAF) == 0u) {
        let nd = walk_node(cur, grid_origin, grid_step);
        if (COUNT_WALK) {
          walk.x += 1.0;
        }
        let l = box_span(nd.lmin, nd.lmax, ro_inv, inv);
        let r = box_span(nd.rmin, nd.rmax, ro_inv, inv);
        // A box entered exactly at the best distance may still hold a
        // tie with a lower index, so it is not pruned.
        let hit_l = l.y >= max(l.x, 0.0) && l.x <= best;
        let hit_r = r.y >= max(r.x, 0.0) && r.x <= best;
        if (hit_l && hit_r) {
          let left_near = l.x <= r.x;
          if (sp < 48u) {
            stack[sp] = select(nd.left, nd.right, left_near);
            stack_t[sp] = select(l.x, r.x, left_near);
            sp += 1u;
          }
          cur = select(nd.right, nd.left, left_near);
          continue;
        }
        if (hit_l || hit_r) {
          cur = select(nd.right, nd.left, hit_l);
          continue;
        }
      } else {
        let first = (cur & ~WALK_LEAF) >> 3u;
        let count = (cur & 7u) + 1u;
        for (var i = 0u; i < count; i += 1u) {
          if (COUNT_WALK) {
            walk.y += 1.0;
          }
          let wt = walk_tris[first + i];
          let a = wt.a;
          let e1 = wt.e1;
          let e2 = wt.e2;
          let pv = cross(rd, e2);
          let det = dot(e1, pv);
          if (abs(det) < 1e-12) {
            continue;
          }
          let inv_det = 1.0 / det;
          let tv = ro - a;
          let bu = dot(tv, pv) * inv_det;
          if (bu < 0.0 || bu > 1.0) {
            continue;
          }
          let qv = cross(tv, e1);
          let bv = dot(rd, qv) * inv_det;
          if (bv < 0.0 || bu + bv > 1.0) {
            continue;
          }
          let t = dot(e2, qv) * inv_det;
          if (t > EPS && (t < best || (t == best && wt.tri < best_tri && best_tri != NO_TRI))) {
            best = t;
            best_tri = wt.tri;
            best_uv = vec2<f32>(bu, bv);
            if (shadow_query) {
              sp = 0u;  // the walk ends here
              break;
            }
          }
        }
      }
    }
    if (sp == 0u) {
      break;
    }
    sp -= 1u;
    cur = select(WALK_SKIP, stack[sp], stack_t[sp] <= best);
  }
  if (best_tri == NO_TRI) {
    return MeshHit(tmax, vec3<f32>(0.0), vec3<f32>(0.0), false, 0u, vec2<f32>(0.0));
  }
  let tri = tris[best_tri];
  let va = verts[tri.x];
  let vb = verts[tri.y];
  let vc = verts[tri.z];
  let na = norms[tri.x];
  let nb = norms[tri.y];
  let nc = norms[tri.z];
  let w = 1.0 - best_uv.x - best_uv.y;
  let ng = normalize(cross(vb.xyz - va.xyz, vc.xyz - va.xyz));
  let ns = na.xyz * w + nb.xyz * best_uv.x + nc.xyz * best_uv.y;
  let ns2 = dot(ns, ns);
  // Normals that cancel, or face away from the triangle, give way to the
  // geometric normal.
  var n = ng;
  if (ns2 > 1e-24) {
    let s = ns * inverseSqrt(ns2);
    if (dot(s, ng) >= 0.0) {
      n = s;
    }
  }
  let uv = vec2<f32>(va.w * w + vb.w * best_uv.x + vc.w * best_uv.y, na.w * w + nb.w * best_uv.x + nc.w * best_uv.y);
  return MeshHit(best, n, ng, true, tri.w, uv);
}

// ---------------------------------------------------------------------------
// The steps every surface shares (one copy each)
// ---------------------------------------------------------------------------

// A shadow ray of the direct light: where it starts, where it goes, how far,
// and the light it adds when nothing of the mesh is in the way.
struct ShadowRay {
  live: bool,
  ro: vec3<f32>,
  rd: vec3<f32>,
  tmax: f32,
  add: vec3<f32>,
}

// Steps through the direct light of a terminal shade from step *i on (the
// softboxes, then the sun) and returns the next shadow ray to cast, adding
// any unshadowed light to *lit on the way; `live` is false once every step
// is done. Draws, per softbox, two numbers for the point on the panel; then,
// when the sun stands above the surface, two for the direction within its
// disc. Only the mesh occludes: the floor and the panels cast no shadow.
fn next_shadow(s: Shade, rd: vec3<f32>, i: ptr<function, u32>, lit: ptr<function, vec3<f32>>) -> ShadowRay {
  var ray = ShadowRay(false, vec3<f32>(0.0), vec3<f32>(0.0), 0.0, vec3<f32>(0.0));
  let lights = select(0u, min(u.light_count, 4u), s.nee);
  let steps = lights + select(0u, 1u, s.sun);
  let n = s.ln;
  while (*i < steps) {
    let k = *i;
    *i = k + 1u;
    if (k < lights) {
      let l = u.lights[k];
      let lc = cross(l.u, l.v);
      let lc2 = dot(lc, lc);
      if (!(lc2 > PANEL_MIN_AREA2)) {
        continue;  // a panel without area neither emits nor draws
      }
      let ln = lc * inverseSqrt(lc2);
      let su = rand() * 2.0 - 1.0;
      let sv = rand() * 2.0 - 1.0;
      let lp = l.pos + l.u * su + l.v * sv;
      let to = lp - s.p;
      let dist = length(to);
      if (!(dist > 1e-6)) {
        continue;
      }
      let wi = to / dist;
      let cs = dot(n, wi);
      let cl = -dot(wi, ln);
      if (cl <= 0.0) {
        continue;
      }
      let g = abs(cs) * cl / (dist * dist) * (4.0 * length(l.u) * length(l.v));
      if (cs <= 0.0) {
        // Light entering the far side and leaving towards the eye (the
        // cherry), unshadowed. Nothing for any other surface.
        if (any(s.back > vec3<f32>(0.0))) {
          let b = clamp(dot(rd, wi), 0.0, 1.0);
          *lit += l.emit * s.back * (b * b * b) * g;
        }
        continue;
      }
      var resp = s.kd;
      if (s.spec) {
        resp += ggx_eval(n, -rd, wi, s.rough, s.f0);
      }
      let add = l.emit * resp * g * select(s.w_rest, 1.0, k == 0u);
      if (all(add == vec3<f32>(0.0))) {
        continue;  // nothing to shadow
      }
      return ShadowRay(true, s.p + n * (3.0 * EPS), wi, dist - 3.0 * EPS, add);
    }
    // The sun: u.sun_dir is unit, or zero for no sun at all.
    let sd = u.sun_dir;
    let ndl = max(dot(n, sd), 0.0);
    if (!(ndl > 0.0) || dot(sd, sd) == 0.0) {
      continue;
    }
    let r = u.sun_softness * sqrt(rand());
    let a = TAU * rand();
    let d = normalize(basis(sd) * vec3<f32>(r * cos(a), r * sin(a), 1.0));
    if (dot(d, n) <= 0.0) {
      continue;
    }
    let add = s.sun_alb * u.sun_col * ndl * gobo_mask(s.p);
    if (all(add == vec3<f32>(0.0))) {
      continue;  // a black sun, or a slat's full shadow
    }
    return ShadowRay(true, s.p + n * (4.0 * EPS), d, INF, add);
  }
  return ray;
}

// The direction a shade samples (two draws for every lobe and hemisphere).
fn scatter_dir(s: Shade) -> vec3<f32> {
  if (s.scatter == SCATTER_FIXED) {
    return s.axis;
  }
  if (s.scatter == SCATTER_COSINE) {
    return cosine_dir(s.axis);
  }
  var d = powcos_dir(s.axis, s.expo);
  if (s.scatter == SCATTER_LOBE && dot(d, s.sn) < 1e-3) {
    d = s.axis;
  }
  if (s.scatter == SCATTER_LOBE_FLOOR) {
    d.y = max(d.y, 1e-3);
  }
  return normalize(d);
}

// The shade's environment look-ups, weighted.
fn env_terms(s: Shade, scattered: vec3<f32>) -> vec3<f32> {
  var acc = vec3<f32>(0.0);
  for (var k = 0u; k < s.env_count; k += 1u) {
    let first = k == 0u;
    let dir = select(s.env_dir1, select(s.env_dir0, scattered, s.env_scattered), first);
    var c: vec3<f32>;
    if (first && s.env_studio) {
      c = studio_env(dir);
    } else {
      c = env(dir);
    }
    acc += select(s.env_w1, s.env_w0, first) * c;
  }
  return acc;
}

// ---------------------------------------------------------------------------
// The spectral dielectric (material 0)
// ---------------------------------------------------------------------------

// The tint gradient's position at height y (0 at gem_grad_y0, 1 at y1).
fn grad_at(y: f32) -> f32 {
  return clamp((y - u.gem_grad_y0) / max(u.gem_grad_y1 - u.gem_grad_y0, 1e-4), 0.0, 1.0);
}

fn absorb_at(y: f32) -> vec3<f32> {
  if (u.gem_grad > 0.5) {
    return mix(u.gem_absorb, u.gem_absorb_hi, grad_at(y));
  }
  return u.gem_absorb;
}

fn shade_dielectric(path: ptr<function, Path>, mh: MeshHit, p: vec3<f32>, n_glass: f32, wl: vec3<f32>) -> Shade {
  let rd = (*path).rd;
  let entering = dot(rd, mh.ng) < 0.0;
  var nrm = select(-mh.n, mh.n, entering);
  if (u.glass_rough > 0.0001) {
    // Frosted: a GGX microfacet normal.
    let alpha = max(u.glass_rough, 1e-4);
    let u1 = rand();
    let u2 = rand();
    let phi = TAU * u1;
    let cos_t = sqrt((1.0 - u2) / (1.0 + (alpha * alpha - 1.0) * u2));
    let sin_t = sqrt(max(0.0, 1.0 - cos_t * cos_t));
    nrm = normalize(basis(nrm) * vec3<f32>(sin_t * cos(phi), sin_t * sin(phi), cos_t));
  }
  let eta_i = select(n_glass, 1.0, entering);
  let eta_t = select(1.0, n_glass, entering);
  let cos_i = clamp(-dot(rd, nrm), 0.0, 1.0);
  let r = fresnel_dielectric(cos_i, eta_i, eta_t);
  var milk = u.glass_milk;
  if (u.gem_grad > 0.5 && u.glass_milk > 0.0) {
    milk = u.glass_milk * (1.0 - 0.85 * grad_at(p.y));  // milky below the liquid line
  }
  var s = shade_at(p);
  s.terminal = false;
  s.scatter = SCATTER_FIXED;
  if (rand() < milk) {
    // A diffusing shell; it never holds an interior volume.
    (*path).inside = false;
    if (rand() > r) {
      (*path).vol *= exp(-absorb_at(p.y) * 0.6);
      s.scatter = SCATTER_COSINE;
      s.axis = -nrm;
    } else {
      s.axis = normalize(reflect(rd, nrm));
    }
    return s;
  }
  let eta = eta_i / eta_t;
  let k = 1.0 - eta * eta * (1.0 - cos_i * cos_i);
  if (k >= 0.0 && rand() > r) {
    s.axis = normalize_or(eta * rd + (eta * cos_i - sqrt(k)) * nrm, rd);
    (*path).tint = wl;  // the refracted path takes its wavelength's colour
    (*path).inside = entering;
  } else {
    s.axis = normalize(reflect(rd, nrm));  // including total internal reflection
  }
  return s;
}

// ---------------------------------------------------------------------------
// The path
// ---------------------------------------------------------------------------

// Distance along the camera ray to the first surface (mesh or floor; INF
// when there is none), left by the path's first pass for the camera-ray
// volumes.
var<private> first_hit: f32;

// A path of one wavelength on its way. Each pass (`trace_pass`) makes one
// intersection with the mesh: for the path's next segment, or, once a
// terminal surface is reached, for its next shadow ray. When the path ends,
// `done` is set and `radiance` holds what it brought back.
struct Tracer {
  path: Path,
  n_glass: f32,
  wl: vec3<f32>,
  bounce: u32,
  // The terminal surface being lit, and its shadow rays.
  lighting: bool,
  term: Shade,
  step: u32,
  lit: vec3<f32>,
  shadow: ShadowRay,
  done: bool,
  radiance: vec3<f32>,
  // The denoiser's guides of this sample (`note_guide`), once `guided`.
  // With `guide_own` the albedo still waits for the surface's own light,
  // known when the path ends.
  guided: bool,
  guide_own: bool,
  guide_albedo: vec3<f32>,
  guide_normal: vec3<f32>,
}

fn start_path(ro: vec3<f32>, rd: vec3<f32>, lambda: f32) -> Tracer {
  var tr: Tracer;
  tr.path = Path(ro, rd, vec3<f32>(1.0), 1.0, vec3<f32>(1.0), false);
  tr.n_glass = ior(lambda, u.sell_b, u.sell_c);
  // The host's gains make the colour average (1, 1, 1) over the band, so
  // that white light seen through clear glass stays white.
  tr.wl = wavelength_rgb(lambda) * vec3<f32>(u.wl_gain_r, u.wl_gain_g, u.wl_gain_b);
  tr.bounce = 0u;
  tr.lighting = false;
  tr.step = 0u;
  tr.lit = vec3<f32>(0.0);
  tr.shadow = ShadowRay(false, vec3<f32>(0.0), vec3<f32>(0.0), 0.0, vec3<f32>(0.0));
  tr.done = false;
  tr.radiance = vec3<f32>(0.0);
  tr.guided = false;
  tr.guide_own = false;
  return tr;
}

// The denoiser's guides at the path's first surface that does not just
// mirror or refract it (what is seen in or through glass gets the guides of
// the surface seen there): its albedo, times the colour the glass took from
// the path so far, and its shading normal turned to the ray. The studio's
// backdrop has one normal for all of it, facing the camera; a surface that
// only shines (the backdrop, a lamp, a printed glow) takes its own light as
// its albedo when the camera sees it directly. Seen in glass, such light
// changes from sample to sample with the refracted direction, and as an
// albedo it would be noise that keeps the filter from smoothing the glass:
// there the albedo is white, times the glass's colour. A material that
// chose one of its ways at random gives the mean over its ways
// (`Shade.guide`), times the glass's colour as the path arrived. Reads the
// path and the shade, draws nothing: the sample is the same with or
// without it.
fn note_guide(tr: ptr<function, Tracer>, s: Shade, path: Path, arrived_vol: vec3<f32>, mh: MeshHit, t_floor: f32,
              bounce: u32) {
  var n = -u.cam_fwd;
  if (mh.hit) {
    n = select(mh.n, -mh.n, dot(path.rd, mh.n) > 0.0);
  } else if (t_floor < INF) {
    n = vec3<f32>(0.0, 1.0, 0.0);
  }
  (*tr).guided = true;
  (*tr).guide_normal = n;
  if (s.guide.w > 0.0) {
    (*tr).guide_own = false;
    (*tr).guide_albedo = s.guide.rgb * arrived_vol;
    return;
  }
  var a = s.kd * PI;
  if (s.spec) {
    a += s.f0;
  }
  if (s.sun) {
    a = max(a, s.sun_alb);
  }
  let none = !(max3(a) > 0.0);
  if (none && !s.terminal) {
    a = vec3<f32>(min(path.thru, 1.0));  // a bounce that only darkens (velvet, the floor)
  }
  let own = none && s.terminal;
  (*tr).guide_own = own && bounce == 0u;
  (*tr).guide_albedo = select(a, vec3<f32>(1.0), own) * path.vol;
}

fn trace_pass(tr: ptr<function, Tracer>) {
  let clay = u.shade_clay > 0.5;
  var path = (*tr).path;
  var bounce = (*tr).bounce;
  var lighting = (*tr).lighting;
  var term = (*tr).term;
  var step = (*tr).step;
  var lit = (*tr).lit;
  var shadow = (*tr).shadow;
  var done = false;
  var radiance = vec3<f32>(0.0);
  // One pass; `break` ends it.
  loop {
    var t_floor = INF;
    if (!lighting && u.floor_on > 0.5 && path.rd.y < -1e-9) {
      let t = (u.floor_y - path.ro.y) / path.rd.y;
      if (t > EPS) {
        t_floor = t;
      }
    }
    shadow_query = lighting;
    let mh = hit_mesh(select(path.ro, shadow.ro, lighting), select(path.rd, shadow.rd, lighting),
                      select(t_floor, shadow.tmax, lighting));
    if (lighting) {
      if (!mh.hit) {
        lit += shadow.add;
      }
    } else {
      let t_scene = select(t_floor, mh.t, mh.hit);
      if (bounce == 0u) {
        first_hit = t_scene;
      }
      if (path.inside && mh.hit) {
        var absorb = u.gem_absorb;
        if (u.gem_grad > 0.5) {
          absorb = mix(u.gem_absorb, u.gem_absorb_hi, grad_at(path.ro.y + path.rd.y * mh.t * 0.5));
        }
        path.vol *= exp(-absorb * mh.t);
      }
      // Camera rays pass through the panels, and in clay mode they are
      // never seen at all.
      if (bounce > 0u && !clay) {
        let lh = hit_lights(path.ro, path.rd, t_scene);
        if (lh.hit) {
          radiance = path.tint * path.thru * path.vol * lh.emit;
          done = true;
          break;
        }
      }
      var s: Shade;
      let arrived_vol = path.vol;
      if (mh.hit) {
        let p = path.ro + path.rd * mh.t;
        let mat = select(mh.mat, 8u, clay);
        if (mat == 0u) {
          s = shade_dielectric(&path, mh, p, (*tr).n_glass, (*tr).wl);
        } else {
          s = shade_surface(&path, mh, mat, p);
        }
      } else if (t_floor < INF) {
        s = shade_floor(&path, t_floor);
      } else {
        s = shade_miss(&path, bounce);
      }
      if (u.write_guides > 0.5 && !(*tr).guided && s.scatter != SCATTER_FIXED) {
        note_guide(tr, s, path, arrived_vol, mh, t_floor, bounce);
      }
      if (!s.terminal) {
        let dir = scatter_dir(s);
        path.rd = dir;
        path.ro = s.p + dir * EPS;
        if (bounce > 14u) {
          if (rand() > 0.85) {
            done = true;
            break;
          }
          path.thru /= 0.85;
        }
        bounce += 1u;
        done = bounce == 32u;
        break;
      }
      term = s;
      lighting = true;
    }
    shadow = next_shadow(term, path.rd, &step, &lit);
    if (shadow.live) {
      break;
    }
    // Lit: a terminal coat samples its glint direction last.
    var dir = vec3<f32>(0.0);
    if (term.scatter != SCATTER_NONE) {
      dir = powcos_dir(term.axis, term.expo);
    }
    let own = term.emit + lit + env_terms(term, dir);
    radiance = path.tint * path.thru * path.vol * own;
    if ((*tr).guide_own) {
      (*tr).guide_albedo *= own;
      (*tr).guide_own = false;
    }
    done = true;
    break;
  }
  (*tr).path = path;
  (*tr).bounce = bounce;
  (*tr).lighting = lighting;
  (*tr).term = term;
  (*tr).step = step;
  (*tr).lit = lit;
  (*tr).shadow = shadow;
  (*tr).done = done;
  (*tr).radiance = radiance;
}

// A camera sample's ray through the lens, and its wavelength.
struct CameraRay {
  ro: vec3<f32>,
  rd: vec3<f32>,
  lambda: f32,
}

// Seeds sample s of pixel (x, y), exactly as the s-th one-sample dispatch
// would be, and draws its lens ray and wavelength.
fn start_sample(x: u32, y: u32, s: u32) -> CameraRay {
  let seed = ((u.frame_index + s) * 2654435761u) ^ u.salt;
  rng_state = pcg(x + y * u.width + seed * 9781u);
  if (COUNT_WALK) {
    walk = vec3<f32>(0.0);
  }
  let j1 = rand();
  let j2 = rand();
  let size = vec2<f32>(f32(u.width), f32(u.height));
  let uv = (vec2<f32>(f32(x), f32(y)) + vec2<f32>(j1, j2)) / size;
  let ndc = uv * 2.0 - 1.0;
  let aspect = size.x / size.y;
  let dir = normalize(u.cam_fwd + u.cam_right * (ndc.x * aspect * u.tan_half_fov) - u.cam_up * (ndc.y * u.tan_half_fov));
  var ro = u.cam_pos;
  var rd = dir;
  if (u.aperture > 0.0) {
    let ft = u.focus / max(dot(dir, u.cam_fwd), 1e-4);
    let fp = u.cam_pos + dir * ft;
    let r = sqrt(rand()) * u.aperture;
    let a = TAU * rand();
    ro = u.cam_pos + u.cam_right * (r * cos(a)) + u.cam_up * (r * sin(a));
    rd = normalize_or(fp - ro, dir);
  }
  let lambda = mix(u.lambda_lo, u.lambda_hi, rand());
  return CameraRay(ro, rd, lambda);
}

// The volumes along the camera ray over what its path brought back.
fn camera_volumes(cam: CameraRay, path_rgb: vec3<f32>) -> vec3<f32> {
  var rgb = path_rgb;
  let t_hit = first_hit;
  let smoke = smoke_along(cam.ro, cam.rd, t_hit);
  rgb = rgb * smoke.w + smoke.xyz;
  if (u.haze.w > 0.0) {
    let fog = 1.0 - exp(-max(t_hit, 0.0) * u.haze.w);
    rgb = mix(rgb, u.haze.xyz, clamp(fog, 0.0, 1.0));
  }
  if (u.expl.w > 0.0) {
    let burst = march_burst(cam.ro, cam.rd, t_hit);
    rgb = burst.emit + burst.trans * rgb;
  }
  return rgb;
}

// Whether any component is NaN, read from the bits (a float comparison may
// be folded away by a compiler that assumes numbers).
fn has_nan(v: vec3<f32>) -> bool {
  return any((bitcast<vec3<u32>>(v) & vec3<u32>(0x7fffffffu)) > vec3<u32>(0x7f800000u));
}

// What sample rgb adds to the sums: the firefly clamp bounds what rare
// caustic paths add.
fn sample_value(rgb: vec3<f32>) -> vec3<f32> {
  var add = clamp(rgb, vec3<f32>(0.0), vec3<f32>(u.clamp_radiance));
  if (has_nan(rgb)) {
    add = NAN_SAMPLE;
  }
  if (COUNT_WALK) {
    add = walk;
  }
  return add;
}

// A sample's guides: what `note_guide` found (a path that ended before any
// such surface, lost in glass or at a softbox seen in it, counts as white
// backdrop), the distance to its first surface (capped: the backdrop is
// far), and the squared brightness (the mean of the three channels) of
// what it added, for the variance.
const GUIDE_FAR: f32 = 1e5;

fn sample_guides(tr: Tracer, add: vec3<f32>) -> array<vec4<f32>, 2> {
  let lum = dot(add, vec3<f32>(1.0 / 3.0));
  let albedo = select(vec3<f32>(1.0), tr.guide_albedo, tr.guided);
  let normal = select(-u.cam_fwd, tr.guide_normal, tr.guided);
  return array<vec4<f32>, 2>(vec4<f32>(albedo, min(first_hit, GUIDE_FAR)), vec4<f32>(normal, lum * lum));
}

// A pixel's guide sums before this dispatch, like `sums_so_far`.
fn guides_so_far(pixel: u32) -> array<vec4<f32>, 2> {
  if (u.frame_index == 0u) {
    return array<vec4<f32>, 2>(vec4<f32>(0.0), vec4<f32>(0.0));
  }
  return array<vec4<f32>, 2>(guides[2u * pixel], guides[2u * pixel + 1u]);
}

@compute @workgroup_size(8, 8, 1)
fn main() {
  let guided = u.write_guides > 0.5;
  var gid = vec2<u32>(0u);
  if (!next_pixel(&gid)) {
    return;
  }
  var pixel = gid.x + gid.y * u.width;
  var sum = sums_so_far(pixel);
  var gsum = array<vec4<f32>, 2>(vec4<f32>(0.0), vec4<f32>(0.0));
  if (guided) {
    gsum = guides_so_far(pixel);
  }
  // Sample s is seeded and added exactly as the s-th one-sample dispatch
  // would be, so the batch size never changes the sums. An invocation whose
  // path ends goes on with its pixel's next sample at once, and one whose
  // pixel is done takes the next pixel left, instead of waiting for its
  // neighbours' longer paths: the software GPU runs eight invocations in
  // step, a row of a stone's pixels mixes paths of one pass with paths of
  // thirty, and a thread that ran out of work would wait for the other.
  let samples = max(u.batch, 1u);
  var s = 0u;
  var cam = start_sample(gid.x, gid.y, s);
  var tr = start_path(cam.ro, cam.rd, cam.lambda);
  loop {
    trace_pass(&tr);
    if (tr.done) {
      let add = sample_value(camera_volumes(cam, tr.radiance));
      sum += vec4<f32>(add, 1.0);
      if (guided) {
        let g = sample_guides(tr, add);
        gsum[0] += g[0];
        gsum[1] += g[1];
      }
      s += 1u;
      if (s == samples) {
        accum[pixel] = sum;
        if (guided) {
          guides[2u * pixel] = gsum[0];
          guides[2u * pixel + 1u] = gsum[1];
        }
        if (!next_pixel(&gid)) {
          break;
        }
        pixel = gid.x + gid.y * u.width;
        sum = sums_so_far(pixel);
        if (guided) {
          gsum = guides_so_far(pixel);
        }
        s = 0u;
      }
      cam = start_sample(gid.x, gid.y, s);
      tr = start_path(cam.ro, cam.rd, cam.lambda);
    }
  }
}
