// The demo's speed in the browser beside the native build: frames a second of the whole frame
// (picture, caption, readout, key test) with no pace, natively (the driver's own headless frame
// loop from kalidrome-frontend-bench, and the recorder), and from each WebAssembly build (with
// SIMD and without) under Node and on the page in headless Chromium, all run from this one process
// one after another, in rounds, so that a busy moment of a shared machine falls on all of them.
// Each WebAssembly run is timed from the module's instantiation to the run's end. A freshly
// compiled module starts on the engine's quick first code and is optimised while it runs, which in
// Chromium takes the first 0.2 s or so of a run (more under load): each form runs twice on one
// compiled module, each run a fresh instance as the page's Start again gives, and both figures are
// printed, the second as the main one, since Google Benchmark's figure for the native loop is
// likewise its last batch. Beside the page, the same build runs in Chromium without the page (no
// canvas, nothing drawn, the same turns of the event loop), which tells the engine's own speed
// from what the page costs. A timed run, not a test.
// Usage: node bench/web_speed.js [FRAMES] [ROUNDS] (after scripts/build.sh build and scripts/web.sh)
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..');
const webTests = path.join(root, 'tests', 'web');
const { Builds, loadSite, runDemo } = require(path.join(webTests, 'wasm_run'));
const { serveSite, launchChromium } = require(path.join(webTests, 'chromium'));
const frames = Number(process.argv[2] || 18040);
const rounds = Number(process.argv[3] || 3);
const site = path.join(root, 'build-web', 'site');
const bin = path.join(root, 'build', 'bin');
const mesh = fs.readFileSync(path.join(root, 'kalidrome.vrx'));

// The driver's loop on the headless frontend, as Google Benchmark times it.
function nativeHeadless() {
  const report = JSON.parse(execFileSync(path.join(bin, 'kalidrome-frontend-bench'), [
    '--benchmark_filter=FrameLoopHeadless', '--benchmark_min_time=2', '--benchmark_format=json',
  ], { stdio: ['ignore', 'pipe', 'ignore'], encoding: 'utf8' }));
  return report.benchmarks[0].fps;
}

function nativeRecorder() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalidrome-speed-'));
  try {
    fs.writeFileSync(path.join(scratch, 'kalidrome.vrx'), mesh);
    const started = process.hrtime.bigint();
    execFileSync(path.join(bin, 'kalidrome-record'), ['--frames', String(frames), '--quiet'],
      { cwd: scratch });
    return frames / (Number(process.hrtime.bigint() - started) / 1e9);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

// Each of these resolves to the frames a second of the first run of a freshly compiled module and
// of a second run of the same module.
async function underNode(browser, url, build) {
  const loaded = loadSite(site, build);
  const timed = async () => {
    const started = process.hrtime.bigint();
    await runDemo(loaded, mesh, { frames, withDigests: false });
    return frames / (Number(process.hrtime.bigint() - started) / 1e9);
  };
  return { first: await timed(), again: await timed() };
}

// From a run's start (the module's instantiation) to its end, on the page at no pace; the second
// run is the page's Start again.
async function inChromium(browser, url, build) {
  const page = await browser.newPage();
  await page.goto(`${url}?clock=70&pace=0&frames=${frames}&wasm=${build}`);
  const timed = async runs => {
    await page.waitForFunction(n => window.kalidromePage.runs === n &&
      window.kalidromePage.state === 'ended', runs, { timeout: 600000 });
    const { ended, started } = await page.evaluate(() => ({
      ended: window.kalidromePage.endedAt, started: window.kalidromePage.startedAt }));
    return frames / ((ended - started) / 1000);
  };
  const first = await timed(1);
  await page.click('#restart');
  const again = await timed(2);
  await page.close();
  return { first, again };
}

// The same build in Chromium without the page: the module run as wasm_run.js runs it under Node,
// in a document of the site's origin, the browser given its turn after each slice as the page
// gives it (a message on a channel), and no picture drawn.
async function inChromiumAlone(browser, url, build) {
  const page = await browser.newPage();
  await page.goto(`${url}/manifest.webmanifest`);
  const fps = await page.evaluate(async ({ frames, wasmName }) => {
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'kalidrome.js';
      script.onload = resolve;
      script.onerror = () => reject(new Error('kalidrome.js did not load'));
      document.head.appendChild(script);
    });
    const load = async name => (await fetch(name)).arrayBuffer();
    const compiled = await WebAssembly.compile(await load(wasmName));
    const mesh = new Uint8Array(await load('kalidrome.vrx'));
    const turns = new MessageChannel();
    const afterTurn = [];
    turns.port1.onmessage = () => afterTurn.shift()();
    const timed = async () => {
      const started = performance.now();
      const module = createKalidrome({
        kalidrome: {
          pace: 0, clockRate: 70, frames, onDigest: null, showMode: () => {}, showPicture: () => {},
          keystrokeWaiting: () => false, paused: () => false, hold: () => Promise.resolve(),
          nextRefresh: resolve => { afterTurn.push(resolve); turns.port2.postMessage(0); },
        },
        instantiateWasm: (imports, receive) => {
          const instance = new WebAssembly.Instance(compiled, imports);
          receive(instance, compiled);
          return instance.exports;
        },
        preRun: [m => m.FS.writeFile('kalidrome.vrx', mesh)],
        print: () => {},
        printErr: () => {},
      });
      try {
        await module.ccall('main', 'number', [], [], { async: true });
      } catch (failure) {
        if (!failure || failure.name !== 'ExitStatus') {
          throw failure;
        }
      }
      return frames / ((performance.now() - started) / 1000);
    };
    return { first: await timed(), again: await timed() };
  }, { frames, wasmName: Builds[build] });
  await page.close();
  return fps;
}

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
  const { server, url } = await serveSite(site);
  const browser = await launchChromium();
  const results = {};
  const add = (name, fps) => (results[name] = results[name] || []).push(fps);
  try {
    for (let round = 0; round < rounds; ++round) {
      add('native headless loop', nativeHeadless());
      add('native recorder', nativeRecorder());
      for (const build of Object.keys(Builds)) {
        for (const [name, run] of [['Node', underNode], ['Chromium', inChromium],
          ['Chromium alone', inChromiumAlone]]) {
          const { first, again } = await run(browser, url, build);
          add(`${name}, ${build}`, again);
          add(`${name}, ${build}, first run`, first);
        }
      }
    }
  } finally {
    await browser.close();
    server.kill();
  }
  const native = median(results['native headless loop']);
  console.log(`${frames} frames as fast as each allows, median of ${rounds} rounds ` +
    `(load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} processors):`);
  for (const [name, values] of Object.entries(results)) {
    const fps = median(values);
    const ratio = name === 'native headless loop' ? '' :
      `, ${(100 * fps / native).toFixed(0)}% of the native headless loop`;
    console.log(`  ${name.padEnd(38)} ${fps.toFixed(0).padStart(6)} frames a second${ratio} ` +
      `(${values.map(v => v.toFixed(0)).join(', ')})`);
  }
})();
