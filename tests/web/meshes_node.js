// Meshes the shipped one never is, and a few hundred random valid ones: the WebAssembly build's
// frames must equal the native recorder's, digest for digest, and a malformed mesh must stop both
// with the same exit status and the same report but for the code locations.
// Usage: meshes_node.js SITE_DIR NATIVE_RECORDER
'use strict';
const path = require('path');
const { validCases, malformed, record, reportShape } = require('./mesh_cases');
const { Builds, loadSite, runDemo } = require('./wasm_run');

const root = path.resolve(__dirname, '..', '..');
// Both builds, with WebAssembly SIMD and without, each against the native recorder.
const sites = Object.keys(Builds).map(build =>
  loadSite(process.argv[2] || path.join(root, 'build-web', 'site'), build));
const recorder = path.resolve(process.argv[3] || path.join(root, 'build', 'bin', 'kalidrome-record'));

async function main() {
  let failures = 0;
  let frames = 0;
  const cases = validCases();
  // The native recordings start in batches ahead of the WebAssembly runs that need them.
  const nativeRuns = [];
  for (let i = 0; i < cases.length; i += 4) {
    const batch = cases.slice(i, i + 4).map(([, text, count]) => record(recorder, text, count));
    nativeRuns.push(...batch);
    await Promise.all(batch);
  }
  for (const [name, text, count] of cases) {
    const native = nativeRuns.shift();
    for (const site of sites) {
      const web = await runDemo(site, Buffer.from(text), { frames: count });
      frames += count;
      const recorded = await native;
      const differ = recorded.digests.filter((d, n) => web.digests[n] !== d).length;
      if (recorded.exitStatus !== 0 || web.exitStatus !== 0 || web.digests.length !== count ||
          differ !== 0) {
        failures += 1;
        console.error(`meshes_node: ${name}, ${site.build}: exit status native ` +
          `${recorded.exitStatus}, web ${web.exitStatus}; ${differ} of ${count} frames differ`);
      }
    }
  }
  for (const [name, text] of malformed) {
    const native = await record(recorder, text, 10);
    for (const site of sites) {
      const web = await runDemo(site, Buffer.from(text), { frames: 10 });
      const same = native.exitStatus === web.exitStatus &&
        JSON.stringify(reportShape(native.output)) === JSON.stringify(reportShape(web.output));
      const reported = /^Runtime error \d+ at 0x/.test(reportShape(web.output)[0] || '');
      if (!same || !reported || native.exitStatus === 0) {
        failures += 1;
        console.error(`meshes_node: ${name}, ${site.build}: native ${native.exitStatus} ` +
          `${JSON.stringify(native.output.slice(0, 2))}, web ${web.exitStatus} ` +
          `${JSON.stringify(web.output.slice(0, 2))}`);
      }
    }
  }
  if (failures > 0) {
    process.exit(1);
  }
  console.log(`${cases.length} meshes (${frames} frames) and ${malformed.length} malformed ones: ` +
    'each WebAssembly build, with SIMD and without, equals the native recorder');
}
main();
