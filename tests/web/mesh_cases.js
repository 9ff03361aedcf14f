// The meshes that two builds of the system must agree on, frame for frame: seven the shipped mesh
// never is, 300 random valid ones and a few malformed ones, each made by a small deterministic
// generator so that a failure names a mesh that can be made again; and a recorder's run of one.
// The WebAssembly build (meshes_node.js) and the aarch64 build (tests/arm64/meshes_arm64.js) are
// each held to the native recorder with them.
'use strict';
const { execFile } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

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

// Each run of a recorder in a folder of its own, so several can go on at once, with the
// environment's changes in env. Resolves to { exitStatus, output, digests }: the digests of the
// frames when the run succeeded.
let runs = 0;
function record(recorder, text, frames, env = {}) {
  const folder = path.join(scratch, String(runs++));
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'kalidrome.vrx'), text);
  return new Promise(resolve => {
    execFile(recorder, ['--frames', String(frames), '--digests', 'digests.txt'],
      { cwd: folder, encoding: 'utf8', env: { ...process.env, ...env } }, (error, stdout) => {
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

// The report with its code locations taken out: those are each build's own code and cannot agree.
const reportShape = lines => lines.filter(line => line !== '')
  .slice(0, 1).map(line => line.replace(/0x[0-9A-F]{8}/g, '0x…'));

// Every mesh that must give the same frames everywhere, as [name, text, frames].
function validCases() {
  return [...adversarial.map(([name, points]) => [name, meshText(points, generator(2024)), 360]),
    ...randomMeshes];
}

module.exports = { validCases, malformed, record, reportShape };
