// Runs the reference glTF validator over GLB files.
//   node validate.mjs <folder holding node_modules> <file.glb>...
// Prints one line per file (and its error and warning messages); exits 1
// when any file has an error or a warning, 2 when the validator is missing.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [root, ...files] = process.argv.slice(2);
const require = createRequire(path.join(root, 'package.json'));
let validator;
try {
  validator = require('gltf-validator');
} catch (e) {
  console.log(`gltf-validator is not installed in ${root}/node_modules (run npm ci there): ${e.message}`);
  process.exit(2);
}

let failed = false;
for (const file of files) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), { maxIssues: 100 });
  const { numErrors, numWarnings } = report.issues;
  console.log(`${file}: ${numErrors} error(s), ${numWarnings} warning(s)`);
  for (const m of report.issues.messages) {
    if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer ?? ''}: ${m.message}`);
  }
  if (numErrors > 0 || numWarnings > 0) failed = true;
}
process.exit(failed ? 1 : 0);
