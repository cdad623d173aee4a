// The agent server driven by the official TypeScript SDK's client over its
// stdio transport, and by raw lines where a well-behaved client cannot go
// (malformed input, floods, end of input mid-call).
//   node sdk_client.mjs <source dir holding node_modules> <morvane binary>
// Exits 1 when any check fails, 2 when the SDK is not installed.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const [root, binArg] = process.argv.slice(2);
const bin = path.resolve(binArg);
const require = createRequire(path.join(root, 'package.json'));
let Client, StdioClientTransport, Ajv;
try {
  ({ Client } = require('@modelcontextprotocol/sdk/client/index.js'));
  ({ StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js'));
  Ajv = require('ajv');
} catch (e) {
  console.log(`the MCP SDK is not installed in ${root}/node_modules (run scripts/setup.sh): ${e.message}`);
  process.exit(2);
}

const ws = fs.mkdtempSync(path.join(os.tmpdir(), 'morvane-mcp-'));
const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'morvane-mcp-outside-'));
fs.writeFileSync(path.join(outside, 'secret.scene'), 'recipe=gem\n');
fs.symlinkSync(path.join(outside, 'secret.scene'), path.join(ws, 'link.scene'));
fs.symlinkSync(outside, path.join(ws, 'away'));

// --- helpers ---------------------------------------------------------------

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function connect(extraEnv = {}) {
  const transport = new StdioClientTransport({
    command: bin,
    args: ['--mcp', ws],
    env: { ...process.env, ...extraEnv },
    stderr: 'ignore',
  });
  const client = new Client({ name: 'morvane-test', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport };
}

function text(result) {
  return result.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');
}

function pngSize(buf) {
  assert.equal(buf.subarray(1, 4).toString('latin1'), 'PNG');
  return [buf.readUInt32BE(16), buf.readUInt32BE(20)];
}

// The processes whose parent is `pid`.
function childrenOf(pid) {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {}
  }
  return out;
}

// The one child of `pid`, once it has started (a loaded machine may take a while).
async function theChild(pid) {
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    const kids = childrenOf(pid);
    if (kids.length === 1) return kids[0];
    await sleep(20);
  }
  throw new Error(`no single child of ${pid}: ${childrenOf(pid)}`);
}

function leftovers() {
  return fs.existsSync(path.join(ws, '.morvane-mcp')) ? fs.readdirSync(path.join(ws, '.morvane-mcp')) : [];
}

// A raw server: lines in, lines out, the answers collected by id.
function rawServer(extraEnv = {}) {
  const proc = spawn(bin, ['--mcp', ws], { env: { ...process.env, ...extraEnv }, stdio: ['pipe', 'pipe', 'ignore'] });
  const messages = [];
  let pending = '';
  proc.stdout.on('data', (d) => {
    pending += d.toString('utf8');
    let nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      messages.push(JSON.parse(pending.slice(0, nl)));
      pending = pending.slice(nl + 1);
    }
  });
  const exited = new Promise((r) => proc.on('exit', (code, signal) => r({ code, signal })));
  return {
    proc,
    messages,
    exited,
    send: (line) => proc.stdin.write(Buffer.concat([Buffer.from(line), Buffer.from('\n')])),
    async waitFor(pred, ms = 20000) {
      const end = Date.now() + ms;
      while (Date.now() < end) {
        const m = messages.find(pred);
        if (m) return m;
        await sleep(20);
      }
      throw new Error('no matching message arrived; got ' + JSON.stringify(messages.slice(-3)));
    },
  };
}

// --- the checks --------------------------------------------------------------

const checks = [];
const check = (name, fn) => checks.push({ name, fn });

check('initialize negotiates the protocol revision', async () => {
  const s = rawServer();
  const cases = [
    ['2025-11-25', '2025-11-25'],
    ['2025-06-18', '2025-06-18'],
    ['2024-11-05', '2024-11-05'],
    ['1999-01-01', '2025-11-25'],
  ];
  cases.forEach(([asked], i) =>
    s.send(JSON.stringify({ jsonrpc: '2.0', id: i + 1, method: 'initialize',
      params: { protocolVersion: asked, capabilities: {}, clientInfo: { name: 't', version: '1' } } })));
  for (const [i, [, answered]] of cases.entries()) {
    const m = await s.waitFor((m) => m.id === i + 1);
    assert.equal(m.result.protocolVersion, answered);
    assert.deepEqual(Object.keys(m.result.capabilities).sort(), ['logging', 'resources', 'tools']);
    assert.equal(m.result.serverInfo.name, 'morvane');
  }
  s.proc.stdin.end();
  assert.equal((await s.exited).code, 0);
});

let sdk;
check('the SDK client connects and lists tools whose schemas compile', async () => {
  sdk = await connect();
  assert.ok(sdk.client.getServerCapabilities().tools);
  const { tools } = await sdk.client.listTools();
  const names = tools.map((t) => t.name).sort();
  assert.deepEqual(names, ['compile_motion', 'export_glb', 'get_scene', 'list_recipes', 'new_scene', 'render_reel',
    'render_still', 'rig_info', 'set_scene_knobs', 'viewport_command']);
  const ajv = new Ajv({ allowUnionTypes: true });
  for (const t of tools) {
    assert.ok(t.description.length > 20, t.name);
    for (const schema of [t.inputSchema, t.outputSchema]) {
      assert.equal(schema.type, 'object', t.name);
      ajv.compile(schema);
    }
  }
});

check('list_recipes and the resources name every recipe', async () => {
  const r = await sdk.client.callTool({ name: 'list_recipes', arguments: {} });
  assert.equal(r.structuredContent.recipes.length, 12);
  const { resources } = await sdk.client.listResources();
  assert.ok(resources.some((x) => x.uri === 'morvane://manual'));
  const manual = await sdk.client.readResource({ uri: 'morvane://manual' });
  assert.match(manual.contents[0].text, /^MORVANE ENGINE/);
  assert.match(manual.contents[0].text, /--mcp/);
  const tire = await sdk.client.readResource({ uri: 'morvane://recipes/tire.scene' });
  assert.match(tire.contents[0].text, /^# morvane studio scene\nrecipe=tire\n/);
  await assert.rejects(sdk.client.readResource({ uri: 'morvane://recipes/nope.scene' }), /-32002/);
});

check('new_scene writes the recipe file and refuses to clobber one', async () => {
  const r = await sdk.client.callTool({ name: 'new_scene', arguments: { recipe: 'gem', path: 'scenes/a.scene' } });
  assert.equal(r.isError, false, text(r));
  assert.equal(text(r), fs.readFileSync(path.join(ws, 'scenes/a.scene'), 'utf8'));
  assert.match(text(r), /\nrecipe=gem\n/);
  const again = await sdk.client.callTool({ name: 'new_scene', arguments: { recipe: 'gem', path: 'scenes/a.scene' } });
  assert.equal(again.isError, true);
  assert.match(text(again), /exists/);
  // Arguments that do not fit the schema are a tool error the model sees
  // (revision 2025-11-25), naming the field.
  const bad = await sdk.client.callTool({ name: 'new_scene', arguments: { recipe: 'Gem', path: 'b.scene' } });
  assert.equal(bad.isError, true);
  assert.match(text(bad), /Invalid arguments for new_scene: 'recipe' must be one of/);
  await assert.rejects(sdk.client.callTool({ name: 'no_such_tool', arguments: {} }), /-32602.*no_such_tool/);
});

check('get_scene and set_scene_knobs read and edit with the loader\'s checks', async () => {
  const g = await sdk.client.callTool({ name: 'get_scene', arguments: { path: 'scenes/a.scene' } });
  assert.equal(g.structuredContent.knobs.recipe, 'gem');
  assert.equal(typeof g.structuredContent.knobs['camera.yaw'], 'number');
  assert.equal(g.structuredContent.knobs.floor_on, true);

  const s = await sdk.client.callTool({ name: 'set_scene_knobs',
    arguments: { path: 'scenes/a.scene', knobs: { 'camera.yaw': 0.8, grade_sat: 1.1, floor_on: false } } });
  assert.equal(s.isError, false, text(s));
  assert.deepEqual(s.structuredContent.changed.map((c) => [c.key, c.after]),
    [['camera.yaw', '0.8'], ['grade_sat', '1.1'], ['floor_on', 'false']]);
  const file = fs.readFileSync(path.join(ws, 'scenes/a.scene'), 'utf8');
  assert.match(file, /\ncamera\.yaw=0\.8\n/);
  assert.match(file, /\nfloor_on=false\n/);

  // One bad key or value refuses the whole edit and names it.
  const bad = [
    [{ 'camera.yawn': 1 }, /camera\.yawn/],
    [{ 'render.samples': 1.5 }, /render\.samples/],
    [{ 'render.samples': -3 }, /render\.samples/],
    [{ floor_on: 'TRUE' }, /floor_on/],
    [{ recipe: 'Gem' }, /recipe/],
    [{ glass: 'flint' }, /glass/],
    [{ 'camera.pitch': 0.1, exposure: 'bright' }, /exposure/],
  ];
  for (const [knobs, named] of bad) {
    const r = await sdk.client.callTool({ name: 'set_scene_knobs', arguments: { path: 'scenes/a.scene', knobs } });
    assert.equal(r.isError, true, JSON.stringify(knobs));
    assert.match(text(r), named);
    assert.equal(fs.readFileSync(path.join(ws, 'scenes/a.scene'), 'utf8'), file, 'the file is untouched');
  }
  const missing = await sdk.client.callTool({ name: 'set_scene_knobs', arguments: { path: 'scenes/a.scene' } });
  assert.equal(missing.isError, true);
  assert.match(text(missing), /missing 'knobs'/);
});

check('paths that leave the workspace are refused, naming the path', async () => {
  const cases = [
    ['get_scene', { path: path.join(outside, 'secret.scene') }, outside],
    ['get_scene', { path: '../x.scene' }, '../x.scene'],
    ['get_scene', { path: 'scenes/../../x.scene' }, 'scenes/../../x.scene'],
    ['get_scene', { path: 'link.scene' }, 'link.scene'],
    ['new_scene', { recipe: 'gem', path: 'away/new.scene' }, 'away/new.scene'],
    ['render_still', { scene: 'scenes/a.scene', out: '/tmp/escape.png' }, '/tmp/escape.png'],
  ];
  for (const [name, args, shown] of cases) {
    const r = await sdk.client.callTool({ name, arguments: args });
    assert.equal(r.isError, true, JSON.stringify(args));
    assert.ok(text(r).includes(shown), text(r));
    assert.match(text(r), /outside the workspace/);
  }
  assert.ok(!fs.existsSync(path.join(outside, 'new.scene')));
  assert.ok(!fs.existsSync('/tmp/escape.png'));
});

check('render_still returns the PNG the command line writes, byte for byte', async () => {
  const r = await sdk.client.callTool({ name: 'render_still',
    arguments: { scene: 'scenes/a.scene', out: 'renders/a.png', spp: 4, width: 96, height: 72 } });
  assert.equal(r.isError, false, text(r));
  const image = r.content.find((c) => c.type === 'image');
  assert.equal(image.mimeType, 'image/png');
  const png = Buffer.from(image.data, 'base64');
  assert.deepEqual(pngSize(png), [96, 72]);
  assert.deepEqual([r.structuredContent.width, r.structuredContent.height, r.structuredContent.samples], [96, 72, 4]);
  assert.ok(png.equals(fs.readFileSync(path.join(ws, 'renders/a.png'))));
  const cli = spawnSync(bin, ['--render-scene', 'scenes/a.scene', 'cli.png', '4', '96', '72'], { cwd: ws });
  assert.equal(cli.status, 0, String(cli.stderr));
  assert.ok(png.equals(fs.readFileSync(path.join(ws, 'cli.png'))), 'the same bytes as the command line');
});

check('a picture larger than 1024 px comes back as a scaled preview beside the full file', async () => {
  const r = await sdk.client.callTool({ name: 'render_still',
    arguments: { scene: 'scenes/a.scene', out: 'renders/wide.png', spp: 1, width: 2048, height: 16 } });
  assert.equal(r.isError, false, text(r));
  const image = r.content.find((c) => c.type === 'image');
  assert.deepEqual(pngSize(Buffer.from(image.data, 'base64')), [1024, 8]);
  assert.deepEqual(pngSize(fs.readFileSync(path.join(ws, 'renders/wide.png'))), [2048, 16]);
  assert.equal(r.structuredContent.preview_scaled, true);
  assert.match(text(r), /1024 x 8 preview/);
});

check('a job that fails is a tool error with its own message, and the server serves on', async () => {
  const cases = [
    // Refused before any job runs.
    [{ scene: 'scenes/a.scene', out: 'x.jpg' }, /\.png/],
    [{ scene: 'missing.scene' }, /missing\.scene/],
    // The finished picture cannot go where it was asked to.
    [{ scene: 'scenes/a.scene', out: 'scenes/a.scene/x.png', spp: 1, width: 16, height: 16 }, /'scenes\/a\.scene\/x\.png'/],
  ];
  for (const [args, said] of cases) {
    const r = await sdk.client.callTool({ name: 'render_still', arguments: args });
    assert.equal(r.isError, true, JSON.stringify(args));
    assert.match(text(r), said);
  }
  // The child's own fatal error (status 101) comes back as its message.
  const job = await sdk.client.callTool({ name: 'export_glb', arguments: { ops: [{ Nope: {} }], out: 'x.glb' } });
  assert.equal(job.isError, true);
  assert.match(text(job), /^--export-glb: not a list of ops: unknown variant `Nope`/);
  assert.ok(!fs.existsSync(path.join(ws, 'x.glb')));
  const big = await sdk.client.callTool({ name: 'render_still',
    arguments: { scene: 'scenes/a.scene', spp: 1000000, width: 8000, height: 8000 } });
  assert.equal(big.isError, true);
  assert.match(text(big), /limit/);
  const ok = await sdk.client.callTool({ name: 'list_recipes', arguments: {} });
  assert.equal(ok.isError, false);
});

check('export_glb, rig_info and compile_motion write and describe assets', async () => {
  const cube = [{ Cube: { size: 2, mat: 0 } }];
  fs.writeFileSync(path.join(ws, 'cube.ops.json'), JSON.stringify(cube));
  for (const args of [{ ops: cube, out: 'models/a.glb' }, { ops_file: 'cube.ops.json', out: 'models/b.glb' }]) {
    const r = await sdk.client.callTool({ name: 'export_glb', arguments: args });
    assert.equal(r.isError, false, text(r));
    assert.equal(r.structuredContent.triangles, 12);
    assert.deepEqual(r.structuredContent.bounds, [2, 2, 2]);
    assert.equal(fs.readFileSync(path.join(ws, args.out)).subarray(0, 4).toString('latin1'), 'glTF');
  }
  const huge = [{ Cube: { size: 1, mat: 0, pad: 'x'.repeat(300 * 1024) } }];
  const tooBig = await sdk.client.callTool({ name: 'export_glb', arguments: { ops: huge, out: 'models/c.glb' } });
  assert.equal(tooBig.isError, true);
  assert.match(text(tooBig), /256 KiB/);

  fs.copyFileSync(path.join(root, 'tests/gltf/fixtures/rigged.glb'), path.join(ws, 'models/rigged.glb'));
  fs.writeFileSync(path.join(ws, 'wave.anim'), JSON.stringify({ name: 'wave2', tracks: {
    arm: [{ t: 0, rotate: [0, 0, 0] }, { t: 0.5, rotate: [0, 0, 80] }, { t: 1, rotate: [0, 0, 0] }] } }));
  const compiled = await sdk.client.callTool({ name: 'compile_motion',
    arguments: { glb: 'models/rigged.glb', anim: 'wave.anim', out: 'models/waving.glb' } });
  assert.equal(compiled.isError, false, text(compiled));
  assert.equal(compiled.structuredContent.clip, 'wave2');
  assert.equal(compiled.structuredContent.duration, 1);
  const info = await sdk.client.callTool({ name: 'rig_info', arguments: { glb: 'models/waving.glb' } });
  assert.equal(info.isError, false, text(info));
  assert.ok(JSON.stringify(info.structuredContent.rig).includes('wave2'));
  const broken = await sdk.client.callTool({ name: 'rig_info', arguments: { glb: 'cube.ops.json' } });
  assert.equal(broken.isError, true);
  assert.match(text(broken), /--rig-info/);
});

check('render_reel renders a document with progress per frame', async () => {
  const shot = (id, yaw0, yaw1) => ({ id, dur: 0.25, camera: { keys: [{ t: 0, yaw: yaw0, distance: 5 },
    { t: 1, yaw: yaw1, distance: 5 }] } });
  fs.mkdirSync(path.join(ws, 'scenes/demo'), { recursive: true });
  fs.writeFileSync(path.join(ws, 'scenes/demo/scene.json'), JSON.stringify({ meta: { name: 'demo' },
    model: { builtin: 'blank' }, format_inline: { aspect: '1:64' }, shots: [shot('a', 0.6, 1.1), shot('b', 1.1, 2.0)] }));
  const seen = [];
  const r = await sdk.client.callTool({ name: 'render_reel',
    arguments: { document: 'scenes/demo/scene.json', fps: 8, clay: true, quality: 'draft' } },
    undefined, { onprogress: (p) => seen.push(p.progress), timeout: 600000 });
  assert.equal(r.isError, false, text(r));
  assert.equal(r.structuredContent.video, 'renders/demo.mp4');
  assert.equal(r.structuredContent.frames_folder, 'renders/demo-frames');
  assert.equal(r.structuredContent.frames, 4, 'two shots of 0.25 s at 8 frames per second');
  assert.deepEqual(seen, Array.from({ length: r.structuredContent.frames }, (_, i) => i + 1));
  assert.ok(fs.statSync(path.join(ws, 'renders/demo.mp4')).size > 0);
  const frameFiles = fs.readdirSync(path.join(ws, 'renders/demo-frames')).filter((f) => /^frame_\d+\.png$/.test(f));
  assert.equal(frameFiles.length, r.structuredContent.frames);

  const one = await sdk.client.callTool({ name: 'render_reel',
    arguments: { document: 'scenes/demo/scene.json', shot: 'b', frames: '0:2' } });
  assert.equal(one.isError, false, text(one));
  assert.equal(one.structuredContent.frames_folder, 'renders/scene-b');
  assert.equal(one.structuredContent.frames, 2);
  const bad = await sdk.client.callTool({ name: 'render_reel', arguments: { document: 'scenes/demo/scene.json', shot: '../x' } });
  assert.equal(bad.isError, true);
});

check('viewport_command talks to a viewport and brings a snapshot back as an image', async () => {
  const net = await import('node:net');
  const picture = fs.readFileSync(path.join(ws, 'renders/a.png'));
  const received = [];
  // A stand-in for a running viewport's control socket: one reply line per
  // request line, snapshots written where the request says.
  const fake = net.createServer((sock) => {
    let buf = '';
    sock.on('data', (d) => {
      buf += d;
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const cmd = JSON.parse(buf.slice(0, nl));
        buf = buf.slice(nl + 1);
        received.push(cmd);
        if (cmd.cmd === 'snapshot') {
          fs.writeFileSync(cmd.path, picture);
          sock.write(JSON.stringify({ ok: true, path: cmd.path, spp: 16 }) + '\n');
        } else if (cmd.cmd === 'ping') {
          sock.write('{"ok":true,"scene":"","spp":16,"quality":"fast"}\n');
        } else {
          sock.write('{"ok":false,"err":"unknown cmd (ping|open|quality|snapshot|play|pause|clay|time)"}\n');
        }
      }
    });
  });
  await new Promise((r) => fake.listen(0, '127.0.0.1', r));
  const port = fake.address().port;
  try {
    const ping = await sdk.client.callTool({ name: 'viewport_command', arguments: { port, command: { cmd: 'ping' } } });
    assert.equal(ping.isError, false, text(ping));
    assert.equal(ping.structuredContent.reply.quality, 'fast');

    const snap = await sdk.client.callTool({ name: 'viewport_command',
      arguments: { port, command: { cmd: 'snapshot', path: 'renders/snap.png' } } });
    assert.equal(snap.isError, false, text(snap));
    const image = snap.content.find((c) => c.type === 'image');
    assert.ok(Buffer.from(image.data, 'base64').equals(picture));
    assert.ok(fs.readFileSync(path.join(ws, 'renders/snap.png')).equals(picture));
    assert.equal(snap.structuredContent.snapshot, 'renders/snap.png');

    const refused = await sdk.client.callTool({ name: 'viewport_command', arguments: { port, command: { cmd: 'dance' } } });
    assert.equal(refused.isError, true);
    assert.match(text(refused), /unknown cmd/);
    const escape = await sdk.client.callTool({ name: 'viewport_command',
      arguments: { port, command: { cmd: 'snapshot', path: '../out.png' } } });
    assert.equal(escape.isError, true);
    assert.match(text(escape), /outside the workspace/);
    assert.equal(received.length, 3, 'the escape never reached the viewport');
  } finally {
    await new Promise((r) => fake.close(r));
  }
  const none = await sdk.client.callTool({ name: 'viewport_command', arguments: { port, command: { cmd: 'ping' } } });
  assert.equal(none.isError, true);
  assert.match(text(none), /no viewport answers/);
});

check('progress notifications arrive in order during a longer render', async () => {
  const seen = [];
  const r = await sdk.client.callTool({ name: 'render_still',
    arguments: { scene: 'scenes/a.scene', out: 'renders/long.png', spp: 384, width: 16, height: 16 } },
    undefined, { onprogress: (p) => seen.push(p) });
  assert.equal(r.isError, false, text(r));
  assert.deepEqual(seen.map((p) => p.progress), [128, 256, 384]);
  assert.ok(seen.every((p) => p.total === 384 && p.message === `sample ${p.progress}/384`));
});

check('cancelling a render ends its child at once and leaves no file', async () => {
  const pid = sdk.transport.pid;
  const abort = new AbortController();
  let progressed;
  const started = new Promise((r) => (progressed = r));
  const call = sdk.client.callTool({ name: 'render_still',
    arguments: { scene: 'scenes/a.scene', out: 'renders/cancelled.png', spp: 1000000, width: 64, height: 48 } },
    undefined, { onprogress: () => progressed(), signal: abort.signal, timeout: 600000 });
  await started;
  assert.equal(childrenOf(pid).length, 1, 'the job runs as one child');
  // The server answers while the job runs.
  await sdk.client.ping();
  assert.equal((await sdk.client.listTools()).tools.length, 10);
  abort.abort('changed my mind');
  await assert.rejects(call);
  const end = Date.now() + 5000;
  while (childrenOf(pid).length > 0 && Date.now() < end) await sleep(20);
  assert.deepEqual(childrenOf(pid), [], 'the child is gone');
  await sleep(100);
  assert.ok(!fs.existsSync(path.join(ws, 'renders/cancelled.png')));
  assert.deepEqual(leftovers(), []);
  const next = await sdk.client.callTool({ name: 'get_scene', arguments: { path: 'scenes/a.scene' } });
  assert.equal(next.isError, false);
  await sdk.client.close();
});

check('malformed lines get the right error codes and the server serves on', async () => {
  const s = rawServer();
  // An earlier revision, whose clients expect arguments that do not fit as -32602.
  s.send(JSON.stringify({ jsonrpc: '2.0', id: 'init', method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 't', version: '1' } } }));
  await s.waitFor((m) => m.id === 'init');
  const lines = [
    ['not json', -32700],
    [Buffer.from([0xff, 0xfe, 0x00, 0x7b, 0xc3, 0x28, 0x80, 0x01, 0x22]), -32700],
    ['x'.repeat(2 * 1024 * 1024), -32700],
    ['[1,2]', -32600],
    ['{"jsonrpc":"2.0","id":1,"method":"nope/nothing"}', -32601],
    ['{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_scene","arguments":{"path":5}}}', -32602, /path/],
    ['{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_scene","arguments":{"path":"a","x":1}}}', -32602, /'x'/],
    ['{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"no_such_tool","arguments":{}}}', -32602, /no_such_tool/],
    ['{"jsonrpc":"2.0","id":5,"method":"logging/setLevel","params":{"level":"loud"}}', -32602],
  ];
  for (const [line] of lines) s.send(line);
  s.send('{"jsonrpc":"2.0","id":"last","method":"ping"}');
  await s.waitFor((m) => m.id === 'last');
  const errors = s.messages.filter((m) => m.error);
  assert.equal(errors.length, lines.length);
  lines.forEach(([, code, named], i) => {
    assert.equal(errors[i].error.code, code, String(lines[i][0]).slice(0, 60));
    if (named) assert.match(errors[i].error.message, named);
  });
  // A flood of requests is answered, every one.
  for (let i = 0; i < 2000; ++i) s.send(JSON.stringify({ jsonrpc: '2.0', id: 1000 + i, method: 'ping' }));
  await s.waitFor((m) => m.id === 2999);
  assert.equal(s.messages.filter((m) => m.id >= 1000).length, 2000);
  s.proc.stdin.end();
  assert.equal((await s.exited).code, 0);
});

check('end of input mid-render ends the child and leaves no file; logs reach a client that asks', async () => {
  const s = rawServer();
  s.send('{"jsonrpc":"2.0","id":0,"method":"logging/setLevel","params":{"level":"info"}}');
  s.send(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'render_still',
    arguments: { scene: 'scenes/a.scene', out: 'renders/eof.png', spp: 1000000, width: 64, height: 48 },
    _meta: { progressToken: 'p' } } }));
  await s.waitFor((m) => m.method === 'notifications/progress');
  const log = await s.waitFor((m) => m.method === 'notifications/message' && m.params.logger === 'morvane::offscreen');
  assert.equal(log.params.level, 'info');
  assert.match(log.params.data, /tracing 1000000 samples at 64x48/);
  const child = childrenOf(s.proc.pid);
  assert.equal(child.length, 1);
  s.proc.stdin.end();
  const { code } = await s.exited;
  assert.equal(code, 0);
  assert.ok(!fs.existsSync(`/proc/${child[0]}`) || fs.readFileSync(`/proc/${child[0]}/stat`, 'latin1').includes(') Z'));
  assert.ok(!fs.existsSync(path.join(ws, 'renders/eof.png')));
  assert.deepEqual(leftovers(), []);
});

check('the time limit and a crash end a job as tool errors, the next call works, SIGTERM ends the child', async () => {
  const s = rawServer({ MORVANE_MCP_TIME_LIMIT: '2' });
  const render = (id, out) => s.send(JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: {
    name: 'render_still', arguments: { scene: 'scenes/a.scene', out, spp: 1000000, width: 64, height: 48 } } }));
  render(1, 'renders/slow.png');
  const timed = await s.waitFor((m) => m.id === 1);
  assert.equal(timed.result.isError, true);
  assert.match(timed.result.content[0].text, /time limit of 2 s/);
  s.send('{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_recipes","arguments":{}}}');
  assert.equal((await s.waitFor((m) => m.id === 2)).result.isError, false);
  // A child that crashes is a tool error; the server serves on.
  render(4, 'renders/crash.png');
  process.kill(await theChild(s.proc.pid), 'SIGSEGV');
  const crashed = await s.waitFor((m) => m.id === 4);
  assert.equal(crashed.result.isError, true);
  assert.match(crashed.result.content[0].text, /crashed \(signal 11\)/);
  assert.ok(!fs.existsSync(path.join(ws, 'renders/crash.png')));
  render(3, 'renders/term.png');
  await theChild(s.proc.pid);
  s.proc.kill('SIGTERM');
  assert.equal((await s.exited).code, 0);
  assert.ok(!fs.existsSync(path.join(ws, 'renders/term.png')));
  assert.ok(!fs.existsSync(path.join(ws, 'renders/slow.png')));
  assert.deepEqual(leftovers(), []);
});

check('a server killed outright takes its child along; the next one clears the staging left behind', async () => {
  const s = rawServer();
  s.send(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'render_still',
    arguments: { scene: 'scenes/a.scene', out: 'renders/killed.png', spp: 1000000, width: 64, height: 48 },
    _meta: { progressToken: 'p' } } }));
  await s.waitFor((m) => m.method === 'notifications/progress');
  const [child] = childrenOf(s.proc.pid);
  s.proc.kill('SIGKILL');
  await s.exited;
  const end = Date.now() + 5000;
  const alive = () => fs.existsSync(`/proc/${child}`) && !fs.readFileSync(`/proc/${child}/stat`, 'latin1').includes(') Z');
  while (alive() && Date.now() < end) await sleep(20);
  assert.ok(!alive(), 'the child died with its server');
  assert.equal(leftovers().length, 1);
  const next = rawServer();
  next.send('{"jsonrpc":"2.0","id":1,"method":"ping"}');
  await next.waitFor((m) => m.id === 1);
  assert.deepEqual(leftovers(), []);
  assert.ok(!fs.existsSync(path.join(ws, 'renders/killed.png')));
  next.proc.stdin.end();
  await next.exited;
});

// --- run ---------------------------------------------------------------------

let failed = 0;
for (const { name, fn } of checks) {
  const t0 = Date.now();
  try {
    await fn();
    console.log(`ok   ${name} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}\n     ${e.stack ?? e}`);
  }
}
if (sdk) await sdk.client.close().catch(() => {});
fs.rmSync(ws, { recursive: true, force: true });
fs.rmSync(outside, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
