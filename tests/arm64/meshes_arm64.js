// The aarch64 build's recorder against the native one on the meshes of tests/web/mesh_cases.js:
// on every code path the aarch64 build has, the same digest for every frame of every valid mesh,
// and for a malformed one the same exit status and report but for the code locations.
// Usage: meshes_arm64.js NATIVE_RECORDER ARM64_RECORDER PATH...
//   ARM64_RECORDER is one this machine can start (build-arm64/emulated/kalidrome-record, which
//   runs it under qemu); each PATH is a KALIDROME_CPU setting.
'use strict';
const os = require('os');
const path = require('path');
const { validCases, malformed, record, reportShape } = require('../web/mesh_cases');

const [native, arm64, ...paths] = process.argv.slice(2).map((arg, n) => (n < 2 ? path.resolve(arg) : arg));
if (!native || !arm64 || paths.length === 0) {
  console.error('usage: meshes_arm64.js NATIVE_RECORDER ARM64_RECORDER PATH...');
  process.exit(2);
}

// Runs jobs, functions that return promises, at most limit at a time; resolves to their results
// in order.
async function inParallel(jobs, limit) {
  const results = new Array(jobs.length);
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) {
      const n = next++;
      results[n] = await jobs[n]();
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, jobs.length) }, worker));
  return results;
}

async function main() {
  const limit = Math.max(1, os.cpus().length);
  const cases = validCases();
  let failures = 0;
  let frames = 0;
  const expected = await inParallel(cases.map(([, text, count]) => () => record(native, text, count)), limit);
  for (const setting of paths) {
    const env = { KALIDROME_CPU: setting };
    const got = await inParallel(cases.map(([, text, count]) => () => record(arm64, text, count, env)), limit);
    cases.forEach(([name, , count], n) => {
      frames += count;
      const want = expected[n];
      const have = got[n];
      const differ = want.digests.filter((d, k) => have.digests[k] !== d).length;
      if (want.exitStatus !== 0 || have.exitStatus !== 0 || have.digests.length !== count ||
          want.digests.length !== count || differ !== 0) {
        failures += 1;
        console.error(`meshes_arm64: ${name} (${setting}): exit status native ${want.exitStatus}, ` +
          `aarch64 ${have.exitStatus}; ${differ} of ${count} frames differ`);
      }
    });
    for (const [name, text] of malformed) {
      const [want, have] = await Promise.all([record(native, text, 10), record(arm64, text, 10, env)]);
      const same = want.exitStatus === have.exitStatus &&
        JSON.stringify(reportShape(want.output)) === JSON.stringify(reportShape(have.output));
      const reported = /^Runtime error \d+ at 0x/.test(reportShape(have.output)[0] || '');
      if (!same || !reported || want.exitStatus === 0) {
        failures += 1;
        console.error(`meshes_arm64: ${name} (${setting}): native ${want.exitStatus} ` +
          `${JSON.stringify(want.output.slice(0, 2))}, aarch64 ${have.exitStatus} ` +
          `${JSON.stringify(have.output.slice(0, 2))}`);
      }
    }
  }
  if (failures > 0) {
    console.error(`meshes_arm64: ${failures} failure(s)`);
    process.exit(1);
  }
  console.log(`${cases.length} meshes (${frames} frames) and ${malformed.length} malformed ones on ` +
    `${paths.join(', ')}: the aarch64 build equals the native recorder`);
}
main();
