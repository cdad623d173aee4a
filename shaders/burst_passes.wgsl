// The binned deposit's passes (after `main_binned` in burst.wgsl, whose
// bindings and helpers they share): the splats of a chunk of particles,
// counted by film position, are sorted by position and summed per 2 x 2
// block of pixels without film atomics. Compiled after burst.wgsl.

// Scan blocks over the position counts (width x height + 1 of them).
fn scan_block_count() -> u32 {
  return (u.width * u.height + SCAN_BLOCK) / SCAN_BLOCK;
}

@compute @workgroup_size(256, 1, 1)
fn clear_keys(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let q = invocation_index(gid, groups);
  if (q < scan_block_count() * SCAN_QUADS) {
    key_quads[q] = vec4<u32>(0u);
  }
}

@compute @workgroup_size(256, 1, 1)
fn scan_blocks(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let b = invocation_index(gid, groups);
  if (b >= scan_block_count()) {
    return;
  }
  var sum = 0u;
  for (var q = 0u; q < SCAN_QUADS; q++) {
    let v = key_quads[b * SCAN_QUADS + q];
    sum += v.x + v.y + v.z + v.w;
  }
  block_sums[b] = sum;
}

// One invocation: the blocks are few (one per 256 film positions).
@compute @workgroup_size(1, 1, 1)
fn scan_sums() {
  var running = 0u;
  let blocks = scan_block_count();
  for (var b = 0u; b < blocks; b++) {
    let sum = block_sums[b];
    block_sums[b] = running;
    running += sum;
  }
}

@compute @workgroup_size(256, 1, 1)
fn scan_apply(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let b = invocation_index(gid, groups);
  if (b >= scan_block_count()) {
    return;
  }
  var running = block_sums[b];
  for (var q = 0u; q < SCAN_QUADS; q++) {
    let v = key_quads[b * SCAN_QUADS + q];
    let x = running;
    let y = x + v.x;
    let z = y + v.y;
    let w = z + v.z;
    key_quads[b * SCAN_QUADS + q] = vec4<u32>(x, y, z, w);
    running = w + v.w;
  }
}

// One particle-step slot of the chunk (u.end - u.first particles).
@compute @workgroup_size(256, 1, 1)
fn place(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let slot = invocation_index(gid, groups);
  let steps = max(1u, u.substeps);
  if (slot >= (u.end - u.first) * steps) {
    return;
  }
  let at = step_records[2u * slot];
  let info = step_records[2u * slot + 1u];
  let particle = (slot / steps) | select(0u, 0x80000000u, (info.w & 4u) != 0u);
  if ((info.w & 1u) != 0u) {
    let key = position_key(bitcast<f32>(at.x), bitcast<f32>(at.y));
    sorted_splats[key_starts[key] + info.y] = vec4<u32>(at.x, at.y, info.x, particle);
  }
  if ((info.w & 2u) != 0u) {
    let key = position_key(bitcast<f32>(at.z), bitcast<f32>(at.w));
    sorted_splats[key_starts[key] + info.z] = vec4<u32>(at.z, at.w, info.x, particle);
  }
}

// Saturating add of non-negative integers: min(a + b, MAX_COUNTER) in any
// grouping.
fn add_saturated(a: vec3<u32>, b: vec3<u32>) -> vec3<u32> {
  let s = a + b;
  return select(s, vec3<u32>(MAX_COUNTER), s < a);
}

// Adds a pixel's sums to its counters. Only the invocation of the pixel's
// block writes them, so plain loads and stores are enough.
fn add_to_film(x: u32, y: u32, sums: vec3<u32>) {
  if (all(sums == vec3<u32>(0u))) {
    return;
  }
  let i = (y * u.width + x) * 3u;
  let old = vec3<u32>(film_words[i], film_words[i + 1u], film_words[i + 2u]);
  let sum = add_saturated(old, sums);
  film_words[i] = sum.x;
  film_words[i + 1u] = sum.y;
  film_words[i + 2u] = sum.z;
}

// One 2 x 2 block of pixels (x0, y0) .. (x0 + 1, y0 + 1): the splats whose
// footprint reaches it are those at positions x0 - 1 .. x0 + 1 and
// y0 - 1 .. y0 + 1, three runs of the sorted list.
@compute @workgroup_size(256, 1, 1)
fn gather(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
  let b = invocation_index(gid, groups);
  let across = (u.width + 1u) / 2u;
  if (b >= across * ((u.height + 1u) / 2u)) {
    return;
  }
  let x0 = (b % across) * 2u;
  let y0 = (b / across) * 2u;
  let kx0 = select(x0 - 1u, 0u, x0 == 0u);
  let kx1 = min(x0 + 1u, u.width - 2u);
  let ky0 = select(y0 - 1u, 0u, y0 == 0u);
  let ky1 = min(y0 + 1u, u.height - 2u);
  var a00 = vec3<u32>(0u);
  var a10 = vec3<u32>(0u);
  var a01 = vec3<u32>(0u);
  var a11 = vec3<u32>(0u);
  for (var ky = ky0; ky <= ky1; ky++) {
    let start = key_starts[ky * u.width + kx0];
    let stop = key_starts[ky * u.width + kx1 + 1u];
    for (var i = start; i < stop; i++) {
      let rec = sorted_splats[i];
      let px = bitcast<f32>(rec.x);
      let py = bitcast<f32>(rec.y);
      let e = bitcast<f32>(rec.z);
      let col = colors[rec.w & 0x7FFFFFFFu].xyz;
      let rgb = select(col * e / 2.0, col * e, (rec.w & 0x80000000u) != 0u);
      let ix = u32(px);
      let iy = u32(py);
      let fx = px - floor(px);
      let fy = py - floor(py);
      // The footprint's weights are (1 - fx or fx) x (1 - fy or fy), the
      // column factor first, as the direct deposit multiplies them.
      let wx0 = select(fx, 1.0 - fx, x0 == ix);
      let wx1 = select(fx, 1.0 - fx, x0 + 1u == ix);
      let wy0 = select(fy, 1.0 - fy, y0 == iy);
      let wy1 = select(fy, 1.0 - fy, y0 + 1u == iy);
      let in_x0 = x0 == ix || x0 == ix + 1u;
      let in_x1 = x0 + 1u == ix || x0 == ix;
      let in_y0 = y0 == iy || y0 == iy + 1u;
      let in_y1 = y0 + 1u == iy || y0 == iy;
      let zero = vec3<u32>(0u);
      a00 = add_saturated(a00, select(zero, addends(rgb, wx0 * wy0), in_x0 && in_y0));
      a10 = add_saturated(a10, select(zero, addends(rgb, wx1 * wy0), in_x1 && in_y0));
      a01 = add_saturated(a01, select(zero, addends(rgb, wx0 * wy1), in_x0 && in_y1));
      a11 = add_saturated(a11, select(zero, addends(rgb, wx1 * wy1), in_x1 && in_y1));
    }
  }
  add_to_film(x0, y0, a00);
  if (x0 + 1u < u.width) {
    add_to_film(x0 + 1u, y0, a10);
  }
  if (y0 + 1u < u.height) {
    add_to_film(x0, y0 + 1u, a01);
    if (x0 + 1u < u.width) {
      add_to_film(x0 + 1u, y0 + 1u, a11);
    }
  }
}
