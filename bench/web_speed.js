// The demo's speed in the browser beside the native build: frames a second of the whole frame
// (picture, caption, readout, key test) with no pace, run by the native recorder, by the
// WebAssembly build under Node and by the page in headless Chromium. A timed run, not a test.
// Usage: node bench/web_speed.js [FRAMES] (after scripts/build.sh build and scripts/web.sh)
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..');
const webTests = path.join(root, 'tests', 'web');
const { loadSite, runDemo } = require(path.join(webTests, 'wasm_run'));
const { serveSite, launchChromium } = require(path.join(webTests, 'chromium'));
const frames = Number(process.argv[2] || 18040);
const site = path.join(root, 'build-web', 'site');
const mesh = fs.readFileSync(path.join(root, 'kalidrome.vrx'));

function native() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalidrome-speed-'));
  fs.writeFileSync(path.join(scratch, 'kalidrome.vrx'), mesh);
  const started = process.hrtime.bigint();
  execFileSync(path.join(root, 'build', 'bin', 'kalidrome-record'), ['--frames', String(frames)],
    { cwd: scratch });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  fs.rmSync(scratch, { recursive: true });
  return frames / seconds;
}

async function node() {
  const loaded = loadSite(site);
  const started = process.hrtime.bigint();
  await runDemo(loaded, mesh, { frames, withDigests: false });
  return frames / (Number(process.hrtime.bigint() - started) / 1e9);
}

async function browser() {
  const { server, url } = await serveSite(site);
  const instance = await launchChromium();
  const page = await instance.newPage();
  await page.goto(`${url}?clock=70&pace=0&frames=${frames}`);
  const started = await page.evaluate(() => new Promise(resolve => {
    const wait = () => (window.kalidromePage.shown.frame >= 0 ? resolve(performance.now())
      : setTimeout(wait, 1));
    wait();
  }));
  await page.waitForFunction(() => window.kalidromePage.state === 'ended', null, { timeout: 600000 });
  const ended = await page.evaluate(() => performance.now());
  const shownFrom = await page.evaluate(() => window.kalidromePage.firstFrameAt);
  await instance.close();
  server.kill();
  return frames / ((ended - Math.min(started, shownFrom)) / 1000);
}

(async () => {
  const results = { native: native(), node: await node(), chromium: await browser() };
  console.log(`${frames} frames, as fast as each allows:`);
  for (const [where, fps] of Object.entries(results)) {
    console.log(`  ${where.padEnd(9)} ${fps.toFixed(0).padStart(6)} frames a second` +
      (where === 'native' ? '' : `, ${(100 * fps / results.native).toFixed(0)}% of native`));
  }
})();
