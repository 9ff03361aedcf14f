// Meshes the shipped one never is, and a few hundred random valid ones: the WebAssembly build's
// frames must equal the native recorder's, digest for digest, and a malformed mesh must stop both
// with the same exit status and the same report but for the code locations.
// Usage: meshes_node.js SITE_DIR NATIVE_RECORDER
'use strict';
const { execFile } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Builds, loadSite, runDemo } = require('./wasm_run');

const root = path.resolve(__dirname, '..', '..');
// Both builds, with WebAssembly SIMD and without, each against the native recorder.
const sites = Object.keys(Builds).map(build =>
  loadSite(process.argv[2] || path.join(root, 'build-web', 'site'), build));
const recorder = path.resolve(process.argv[3] || path.join(root, 'build', 'bin', 'kalidrome-record'));
const Vertices = 42;
const Faces = 80;

// A small deterministic generator, so a failure names a mesh that can be made again.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
  return { next, pick: list => list[Math.floor(next() * list.length)] };
}

function faceRecords(random) {
  let text = '';
  for (let f = 0; f < Faces; ++f) {
    const b = Math.floor(random.next() * Vertices);
    const c = Math.floor(random.next() * Vertices);
    text += `${f % Vertices} ${b} ${c} 0 0 ${f}\n`;
  }
  return text;
}

function meshText(points, random, write = v => String(v)) {
  return points.map((p, n) => `${n} ${write(p[0])} ${write(p[1])} ${write(p[2])}\n`).join('') +
    faceRecords(random);
}

const range = f => Array.from({ length: Vertices }, (_, n) => f(n));

const adversarial = [
  ['every vertex at the origin', range(() => [0, 0, 0])],
  ['far outside the screen and behind the eye', range(n => {
    const spread = [1, 10, 1e3, 1e5, 1e7, 1e9][n % 6];
    return [((n * 7) % 11 - 5) * spread, ((n * 5) % 9 - 4) * spread,
      -230 - [1e-9, 0.5, 1, 1e3, 1e8][n % 5]];
  })],
  ['through the eye\'s plane', range(n => (n < 4
    ? [[0, 0, -230], [0, -230, 0], [0, 0, 230], [0, 230, 0]][n]
    : [40 * (n % 7 - 3), 30 * (n % 5 - 2), 20 * (n % 3 - 1)]))],
  ['near the single-precision limit', range(n => {
    const v = [3.0e38, -3.0e38, 3.4028235e38, -3.4028235e38, 1e38, 0];
    return [v[n % 6], v[(n * 5 + 1) % 6], v[(n * 7 + 2) % 6]];
  })],
  ['halfway projections and shades', range(n => [0.5 * (n - 21), 1.5 * (n % 7), 0.25 * (n % 5)])],
  ['tiny and denormal coordinates', range(n => [1e-300 * n, 5e-324 * (n % 3), 1e-40 * n])],
  ['large shades beyond 16 bits', range(n => [n, -n, 30000 + 1000 * n])],
];

// Coordinates written in every form the loader reads: exponents, long digit strings, leading
// points, signs; each is converted by the loader's own extended-precision steps.
function randomNumber(random) {
  const scale = random.pick([1, 10, 100, 0.01, 1e5, 1e-5]);
  const value = (random.next() * 2 - 1) * 180 * scale;
  switch (Math.floor(random.next() * 5)) {
    case 0: return value.toExponential(Math.floor(random.next() * 17));
    case 1: return value.toFixed(Math.floor(random.next() * 12));
    case 2: return value.toPrecision(1 + Math.floor(random.next() * 21));
    case 3: return `${value < 0 ? '-' : '+'}${Math.abs(value).toFixed(3).replace(/^0\./, '.')}`;
    default: return String(Math.round(value));
  }
}

const randomMeshes = [];
for (let i = 0; i < 300; ++i) {
  const random = generator(1000 + i);
  randomMeshes.push([`random valid mesh ${i}`,
    meshText(range(() => [0, 0, 0]).map(() => [randomNumber(random), randomNumber(random),
      randomNumber(random)]), random, v => v), 40]);
}

const malformed = [
  ['an empty file', ''],
  ['a comma in a coordinate', '0 1,5 0 0\n'],
  ['a vertex index out of range', meshText(range(() => [1, 2, 3]), generator(7)).replace(/^0 /, '42 ')],
  ['a missing face', meshText(range(() => [1, 2, 3]), generator(8)).split('\n').slice(0, -2).join('\n')],
  ['an overflowing coordinate', '0 1e400 0 0\n'],
];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalidrome-meshes-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// Each native run in a folder of its own, several at once while the WebAssembly runs go on.
let runs = 0;
function recordNatively(text, frames) {
  const folder = path.join(scratch, String(runs++));
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'kalidrome.vrx'), text);
  return new Promise(resolve => {
    execFile(recorder, ['--frames', String(frames), '--digests', 'digests.txt'],
      { cwd: folder, encoding: 'utf8' }, (error, stdout) => {
        const exitStatus = error ? error.code : 0;
        const digests = exitStatus === 0
          ? fs.readFileSync(path.join(folder, 'digests.txt'), 'utf8').trim().split('\n')
            .map(line => line.split(' ')[1])
          : [];
        fs.rmSync(folder, { recursive: true, force: true });
        resolve({ exitStatus, output: stdout.replace(/\r/g, '').split('\n'), digests });
      });
  });
}

// The report with its code locations taken out: those are the native and the WebAssembly code's
// own and cannot agree.
const reportShape = lines => lines.filter(line => line !== '')
  .slice(0, 1).map(line => line.replace(/0x[0-9A-F]{8}/g, '0x…'));

async function main() {
  let failures = 0;
  let frames = 0;
  const cases = [...adversarial.map(([name, points]) => [name, meshText(points, generator(2024)), 360]),
    ...randomMeshes];
  // The native recordings start in batches ahead of the WebAssembly runs that need them.
  const nativeRuns = [];
  for (let i = 0; i < cases.length; i += 4) {
    const batch = cases.slice(i, i + 4).map(([, text, count]) => recordNatively(text, count));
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
    const native = await recordNatively(text, 10);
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
