// The agent server driven by a second real client: the official MCP
// Inspector in its command-line mode lists the tools (with its schema
// portability check) and calls two of them.
//   node inspector_cli.mjs <source dir holding node_modules> <morvane binary>
// Exits 1 when a check fails, 2 when the Inspector is not installed.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [root, binArg] = process.argv.slice(2);
const bin = path.resolve(binArg);
const launcher = path.join(root, 'node_modules/@modelcontextprotocol/inspector/clients/launcher/build/index.js');
if (!fs.existsSync(launcher)) {
  console.log(`the MCP Inspector is not installed in ${root}/node_modules (run scripts/setup.sh)`);
  process.exit(2);
}
const ws = fs.mkdtempSync(path.join(os.tmpdir(), 'morvane-inspector-'));

function inspector(...args) {
  const r = spawnSync(process.execPath, [launcher, '--cli', bin, '--mcp', ws, ...args], {
    encoding: 'utf8',
    timeout: 120000,
    // The Inspector keeps a catalog of servers; the test's stays with the test.
    env: { ...process.env, MCP_CATALOG_PATH: path.join(ws, '.inspector-catalog.json') },
  });
  assert.equal(r.status, 0, `inspector ${args.join(' ')}: ${r.stderr}${r.stdout}`);
  return JSON.parse(r.stdout);
}

let failed = false;
try {
  const { tools } = inspector('--method', 'tools/list', '--strict');
  assert.equal(tools.length, 10);
  assert.ok(tools.every((t) => t.inputSchema.type === 'object' && t.description));

  const made = inspector('--method', 'tools/call', '--tool-name', 'new_scene',
    '--tool-arg', 'recipe=tire', '--tool-arg', 'path=scenes/t.scene');
  assert.equal(made.isError, false, JSON.stringify(made));
  assert.match(fs.readFileSync(path.join(ws, 'scenes/t.scene'), 'utf8'), /\nrecipe=tire\n/);

  const read = inspector('--method', 'tools/call', '--tool-name', 'get_scene', '--tool-arg', 'path=scenes/t.scene');
  assert.equal(read.structuredContent.knobs.recipe, 'tire');
  console.log('ok   the Inspector lists the tools and calls new_scene and get_scene');
} catch (e) {
  failed = true;
  console.log(`FAIL ${e.stack ?? e}`);
}
fs.rmSync(ws, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
