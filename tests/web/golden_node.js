// The golden list under Node: frames 0..1803 of the shipped mesh from each WebAssembly build, with
// SIMD and without, must equal tests/golden/frames.txt. Usage: golden_node.js SITE_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const { Builds, loadSite, runDemo } = require('./wasm_run');

const root = path.resolve(__dirname, '..', '..');
const siteDir = process.argv[2] || path.join(root, 'build-web', 'site');
const golden = fs.readFileSync(path.join(root, 'tests', 'golden', 'frames.txt'), 'utf8')
  .trim().split('\n').map(line => line.split(' ')[1]);
const mesh = fs.readFileSync(path.join(root, 'kalidrome.vrx'));

async function check(build) {
  const site = loadSite(siteDir, build);
  const started = process.hrtime.bigint();
  const { digests, exitStatus } = await runDemo(site, mesh, { frames: golden.length });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const differ = golden.filter((d, n) => digests[n] !== d).length;
  if (exitStatus !== 0 || digests.length !== golden.length || differ !== 0) {
    const first = golden.findIndex((d, n) => digests[n] !== d);
    console.error(`golden_node: the ${build} build: exit status ${exitStatus}, ` +
      `${digests.length} frames, ${differ} differ from tests/golden/frames.txt (the first is ` +
      `frame ${first})`);
    return false;
  }
  console.log(`all ${golden.length} frames of the ${build} WebAssembly build under Node equal ` +
    `tests/golden/frames.txt (${seconds.toFixed(2)} s, ${(golden.length / seconds).toFixed(0)} ` +
    'frames a second)');
  return true;
}

(async () => {
  let passed = true;
  for (const build of Object.keys(Builds)) {
    passed = (await check(build)) && passed;
  }
  process.exit(passed ? 0 : 1);
})();
