// Runs the page's WebAssembly demo under Node, as the page does, on a mesh given as bytes.
'use strict';
const fs = require('fs');
const path = require('path');

// Every instance of the module listens for the process's uncaught errors; many runs, many
// listeners.
process.setMaxListeners(0);

// The site's two builds: with WebAssembly SIMD, and without for engines that lack it; one
// JavaScript runtime serves both.
const Builds = { simd: 'kalidrome.wasm', scalar: 'kalidrome-scalar.wasm' };

function loadSite(site, build = 'simd') {
  const createKalidrome = require(path.resolve(site, 'kalidrome.js'));
  const compiled = new WebAssembly.Module(fs.readFileSync(path.join(site, Builds[build])));
  return { createKalidrome, compiled, build };
}

// Resolves to { digests, exitStatus, output }: one 16-digit digest per frame (unless withDigests
// is false) on the recorder's simulated clock at clockRate frames a second, the run ended after
// `frames` frames.
function runDemo(site, meshBytes, { frames, clockRate = 70, withDigests = true }) {
  const digests = [];
  const output = [];
  const settings = {
    pace: 0,
    clockRate,
    frames,
    onDigest: withDigests
      ? (frame, high, low) =>
        digests.push(high.toString(16).padStart(8, '0') + low.toString(16).padStart(8, '0'))
      : null,
    showMode: () => {},
    showPicture: () => {},
    keystrokeWaiting: () => false,
    paused: () => false,
    hold: () => Promise.resolve(),
    nextRefresh: resolve => setImmediate(resolve),
  };
  const module = site.createKalidrome({
    kalidrome: settings,
    instantiateWasm: (imports, receive) => {
      const instance = new WebAssembly.Instance(site.compiled, imports);
      receive(instance, site.compiled);
      return instance.exports;
    },
    preRun: [m => m.FS.writeFile('kalidrome.vrx', meshBytes)],
    print: line => output.push(line.replace(/\r$/, '')),
    printErr: () => {},
  });
  // Under Node the runtime also hands a program's exit status to the process; the runs here are
  // results, not the test's own status.
  const exitCode = process.exitCode;
  const finish = exitStatus => {
    process.exitCode = exitCode;
    return { digests, exitStatus, output };
  };
  return Promise.resolve()
    .then(() => module.ccall('main', 'number', [], [], { async: true }))
    .then(finish, failure => {
      if (failure && failure.name === 'ExitStatus') {
        return finish(failure.status);
      }
      process.exitCode = exitCode;
      throw failure;
    });
}

module.exports = { Builds, loadSite, runDemo };
