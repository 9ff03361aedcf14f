// The demo's speed in the browser beside the native build: frames a second of the whole frame
// (picture, caption, readout, key test) with no pace, natively (the driver's own headless frame
// loop from kalidrome-frontend-bench, and the recorder), and from each WebAssembly build (with
// SIMD and without) under Node and on the page in headless Chromium, all run from this one process
// one after another, in rounds, so that a busy moment of a shared machine falls on all of them.
// A timed run, not a test. Usage: node bench/web_speed.js [FRAMES] [ROUNDS]
// (after scripts/build.sh build and scripts/web.sh)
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

async function underNode(build) {
  const loaded = loadSite(site, build);
  const started = process.hrtime.bigint();
  await runDemo(loaded, mesh, { frames, withDigests: false });
  return frames / (Number(process.hrtime.bigint() - started) / 1e9);
}

// From the first frame on the canvas to the run's end, on the page at no pace.
async function inChromium(browser, url, build) {
  const page = await browser.newPage();
  await page.goto(`${url}?clock=70&pace=0&frames=${frames}&wasm=${build}`);
  await page.waitForFunction(() => window.kalidromePage.state === 'ended', null, { timeout: 600000 });
  const { ended, first } = await page.evaluate(() => ({
    ended: window.kalidromePage.endedAt, first: window.kalidromePage.firstFrameAt }));
  await page.close();
  return frames / ((ended - first) / 1000);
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
        add(`Node, ${build}`, await underNode(build));
        add(`Chromium, ${build}`, await inChromium(browser, url, build));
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
    console.log(`  ${name.padEnd(21)} ${fps.toFixed(0).padStart(6)} frames a second${ratio} ` +
      `(${values.map(v => v.toFixed(0)).join(', ')})`);
  }
})();
