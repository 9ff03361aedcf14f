// The page in the system's Chromium, headless, served on 127.0.0.1 only and driven by Playwright:
// the golden list, the picture on show, the keys that end the run and those that do not, a
// malformed mesh's report, and the screenshot button's PNG against the native recorder's.
// Usage: browser_test.js SITE_DIR NATIVE_RECORDER
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { serveSite, launchChromium } = require('./chromium');
const { readPng } = require('./png');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.argv[2] || path.join(root, 'build-web', 'site'));
const recorder = path.resolve(process.argv[3] || path.join(root, 'build', 'bin', 'kalidrome-record'));
const golden = fs.readFileSync(path.join(root, 'tests', 'golden', 'frames.txt'), 'utf8')
  .trim().split('\n').map(line => line.split(' ')[1]);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalidrome-browser-'));

let failures = 0;
function check(condition, message) {
  if (!condition) {
    failures += 1;
    console.error(`browser_test: ${message}`);
  }
  return condition;
}

const waitForState = (page, states, timeout) => page.waitForFunction(
  wanted => wanted.includes(window.kalidromePage.state), states, { timeout });

// The golden list in Chromium from each build: the one the page picks by its feature test (the
// SIMD one, which Chromium runs) and the one without SIMD, for engines that lack it.
async function goldenInChromium(browser, url) {
  for (const build of ['', 'scalar']) {
    const page = await browser.newPage();
    const started = Date.now();
    await page.goto(`${url}?clock=70&frames=${golden.length}&digests&pace=0` +
      (build ? `&wasm=${build}` : ''));
    await waitForState(page, ['ended', 'failed', 'crashed'], 120000);
    const { digests, chosen } = await page.evaluate(() => ({
      digests: window.kalidromePage.digests, chosen: window.kalidromePage.build }));
    check(chosen === (build || 'simd'), `the page ran the ${chosen} build, not ${build || 'simd'}`);
    const differ = golden.filter((d, n) => digests[n] !== d).length;
    if (check(digests.length === golden.length && differ === 0,
      `golden list, ${chosen} build: ${digests.length} frames, ${differ} differ from ` +
      'tests/golden/frames.txt')) {
      console.log(`all ${golden.length} frames of the ${chosen} build in Chromium equal ` +
        `tests/golden/frames.txt (${((Date.now() - started) / 1000).toFixed(1)} s with the page load)`);
    }
    await page.close();
  }
}

// The page's own screenshot of the canvas, shown without smoothing (nearest, or whole multiples):
// every pixel must be one of the DAC's colours, so the picture's pixels are neither blended nor
// recoloured; and it must show something. Nearest fills the 4:3 area; integer shows whole
// multiples of 320x200 one to one.
async function pictureIsShown(browser, url, scale) {
  const page = await browser.newPage({ viewport: { width: 960, height: 800 } });
  await page.goto(`${url}?scale=${scale}`);
  await page.waitForFunction(() => window.kalidromePage.shown.frame >= 30, null, { timeout: 20000 });
  const firstFrame = await page.evaluate(() => window.kalidromePage.firstFrameAt);
  console.log(`first frame on the canvas ${firstFrame.toFixed(0)} ms after the page's start`);
  const palette = await page.evaluate(() => Array.from(window.kalidromePage.shown.palette));
  const colours = new Set();
  for (let i = 0; i < 256; ++i) {
    colours.add((palette[3 * i] << 16) | (palette[3 * i + 1] << 8) | palette[3 * i + 2]);
  }
  const shot = readPng(await page.locator('#picture').screenshot());
  const box = await page.locator('#picture').boundingBox();
  const layout = await page.evaluate(() => window.kalidromePage.layout);
  if (scale === 'nearest') {
    check(Math.abs(box.width / box.height - 4 / 3) < 0.01, `the picture is ${box.width}x${box.height}`);
  } else {
    check(layout.scaleX >= 1 && box.width === 320 * layout.scaleX / layout.ratio &&
      box.height === 200 * layout.scaleY / layout.ratio,
    `${scale}: the picture is ${box.width}x${box.height} at ${layout.scaleX}x${layout.scaleY}`);
  }
  let strangers = 0;
  const seen = new Set();
  for (let i = 0; i < shot.width * shot.height; ++i) {
    const o = i * shot.channels;
    const rgb = (shot.pixels[o] << 16) | (shot.pixels[o + 1] << 8) | shot.pixels[o + 2];
    seen.add(rgb);
    strangers += colours.has(rgb) ? 0 : 1;
  }
  check(strangers === 0, `${scale}: ${strangers} screenshot pixels are not palette colours`);
  check(seen.size >= 8, `${scale}: the screenshot shows only ${seen.size} colours`);
  await page.close();
}

async function keysEndTheRun(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.kalidromePage.shown.frame >= 5, null, { timeout: 20000 });
  await page.locator('#picture').click();
  for (const key of ['Shift', 'Control', 'Alt', 'CapsLock']) {
    await page.keyboard.press(key);
  }
  const before = await page.evaluate(() => window.kalidromePage.shown.frame);
  await page.waitForTimeout(400);
  const after = await page.evaluate(() => window.kalidromePage.shown.frame);
  const state = await page.evaluate(() => window.kalidromePage.state);
  check(state === 'running' && after > before,
    `after Shift, Ctrl, Alt and Caps Lock alone the run is ${state}, frames ${before} -> ${after}`);
  await page.keyboard.press('KeyK');
  await waitForState(page, ['ended'], 5000).catch(() => {});
  const ended = await page.evaluate(() => window.kalidromePage);
  check(ended.state === 'ended' && ended.exitStatus === 0,
    `after a letter the run is ${ended.state}, exit status ${ended.exitStatus}`);
  check(await page.locator('#restart').isVisible(), 'no way to start again after the end');
  await page.locator('#restart').click();
  await page.waitForFunction(() => window.kalidromePage.runs === 2 &&
    window.kalidromePage.state === 'running', null, { timeout: 5000 }).catch(() => {});
  check(await page.evaluate(() => window.kalidromePage.state) === 'running', 'the restart did not run');
  await page.close();
}

async function malformedMeshShowsItsReport(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.kalidromePage.shown.frame >= 1, null, { timeout: 20000 });
  await page.locator('#mesh').setInputFiles({ name: 'broken.vrx', mimeType: 'text/plain',
    buffer: Buffer.from('0 1.5 2,5 3\n') });
  await waitForState(page, ['failed'], 10000).catch(() => {});
  const text = await page.locator('#text').innerText().catch(() => '');
  check(/^Runtime error 106 at 0x[0-9A-F]{8}\n {2}0x[0-9A-F]{8}\n/.test(text) &&
    /Exit status 106/.test(text) && await page.locator('#text').isVisible(),
  `the malformed mesh shows ${JSON.stringify(text)}`);
  check(await page.locator('#restart').isVisible(), 'no way to start again after the report');
  await page.close();
}

// Meshes dropped on the picture together, in one frame, while the run goes on and after it has
// ended: exactly one new run starts, with the last of them, and the next key ends it for good.
async function dropsInOneFrame(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.kalidromePage.shown.frame >= 5, null, { timeout: 20000 });
  const mesh = fs.readFileSync(path.join(root, 'kalidrome.vrx'), 'utf8');
  const drop = names => page.evaluate(([text, files]) => {
    const target = document.getElementById('screen');
    for (const name of files) {
      const transfer = new DataTransfer();
      transfer.items.add(new File([text], name, { type: 'text/plain' }));
      target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
        cancelable: true }));
    }
  }, [mesh, names]);
  for (const [when, runs] of [['while running', 2], ['after the end', 3]]) {
    const names = ['first.vrx', 'second.vrx', 'third.vrx'];
    await drop(names);
    await page.waitForFunction(n => window.kalidromePage.runs >= n &&
      window.kalidromePage.state === 'running', runs, { timeout: 10000 }).catch(() => {});
    // Give a wrongly waiting load every chance to start another run.
    await page.waitForTimeout(300);
    let seen = await page.evaluate(() => ({ ...window.kalidromePage, shown: null }));
    check(seen.runs === runs && seen.state === 'running' && seen.mesh === 'third.vrx',
      `three drops ${when}: ${seen.runs} runs (not ${runs}), ${seen.state}, mesh ${seen.mesh}`);
    await page.locator('#picture').click();
    await page.keyboard.press('KeyK');
    await waitForState(page, ['ended'], 5000).catch(() => {});
    await page.waitForTimeout(500);
    seen = await page.evaluate(() => ({ ...window.kalidromePage, shown: null }));
    check(seen.state === 'ended' && seen.runs === runs,
      `after drops ${when} a key left the page ${seen.state} after ${seen.runs} runs`);
  }
  await page.close();
}

// The PNG the screenshot button saves must be the recorder's PNG of the same frame: the same
// size, palette, pHYs and indices (the compression may differ).
async function screenshotEqualsTheRecorders(browser, url) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(`${url}?clock=70&pace=35`);
  await page.waitForFunction(() => window.kalidromePage.shown.frame >= 40, null, { timeout: 20000 });
  const [download] = await Promise.all([page.waitForEvent('download'),
    page.locator('#screenshot').click()]);
  const name = download.suggestedFilename();
  const file = path.join(scratch, name);
  await download.saveAs(file);
  const frame = Number(/kalidrome-frame-(\d+)\.png/.exec(name)[1]);
  fs.copyFileSync(path.join(root, 'kalidrome.vrx'), path.join(scratch, 'kalidrome.vrx'));
  execFileSync(recorder, ['--frames', String(frame + 1), '--first', String(frame), '--png', 'png'],
    { cwd: scratch });
  const mine = readPng(fs.readFileSync(file));
  const theirs = readPng(fs.readFileSync(
    path.join(scratch, 'png', `frame-${String(frame).padStart(5, '0')}.png`)));
  const same = mine.width === theirs.width && mine.height === theirs.height &&
    mine.colourType === 3 && theirs.colourType === 3 && mine.palette.equals(theirs.palette) &&
    JSON.stringify(mine.phys) === JSON.stringify(theirs.phys) &&
    mine.chunks.join() === theirs.chunks.join() && mine.pixels.equals(theirs.pixels);
  if (check(same, `the screenshot of frame ${frame} differs from the recorder's PNG`)) {
    console.log(`the screenshot button's PNG of frame ${frame} equals the recorder's`);
  }
  await context.close();
}

// At the display's pace (pace=display) the demo draws one frame to each of the browser's animation
// frames and each is shown: over 90 of them the frame on show never moves on by more than one, and
// a frame that is not ready in time (a loaded machine) only repeats the one before.
async function displayPaceShowsEveryFrameOnce(browser, url) {
  const page = await browser.newPage();
  await page.goto(`${url}?pace=display`);
  await page.waitForFunction(() => window.kalidromePage.shown.frame >= 5, null, { timeout: 20000 });
  const steps = await page.evaluate(() => new Promise(resolve => {
    const seen = [];
    const look = () => {
      seen.push(window.kalidromePage.shown.frame);
      if (seen.length > 90) {
        resolve(seen.slice(1).map((frame, i) => frame - seen[i]));
      } else {
        requestAnimationFrame(look);
      }
    };
    requestAnimationFrame(look);
  }));
  const advanced = steps.reduce((a, b) => a + b, 0);
  const skipped = steps.filter(step => step > 1).length;
  if (check(skipped === 0 && steps.every(step => step >= 0) && advanced >= 45,
    `at the display's pace the frames on show moved by ${steps.join(' ')}`)) {
    console.log(`at the display's pace ${advanced} frames over 90 animation frames, none skipped`);
  }
  await page.close();
}

// Everything the site serves but its pictures (the icons and the link picture) and the source
// archive, which is a download of its own and not part of the page, gzip-compressed as a server
// would send it, must stay within 200 KB.
function pageWeight() {
  const files = fs.readdirSync(site).filter(f => !/\.(png|ico)$|\.tar\.gz$/.test(f)).sort();
  const bytes = files.map(f => zlib.gzipSync(fs.readFileSync(path.join(site, f)), { level: 9 }).length);
  const total = bytes.reduce((a, b) => a + b, 0);
  check(files.includes('kalidrome.wasm') && files.includes('index.html'),
    `the site has ${files.join(', ')}`);
  check(total < 200 * 1024, `the site weighs ${total} bytes compressed, over 200 KB`);
  const wasm = bytes[files.indexOf('kalidrome.wasm')] + bytes[files.indexOf('kalidrome.js')];
  console.log(`page weight: ${total} bytes gzip-compressed in ${files.length} files without the ` +
    `pictures (the .wasm and its JavaScript ${wasm})`);
  const archive = path.join(site, 'kalidrome-source.tar.gz');
  check(fs.existsSync(archive), 'the site has no kalidrome-source.tar.gz');
  if (fs.existsSync(archive)) {
    console.log(`the source archive, not counted: ${fs.statSync(archive).size} bytes`);
  }
}

async function main() {
  pageWeight();
  const { server, url } = await serveSite(site);
  const browser = await launchChromium();
  try {
    await goldenInChromium(browser, url);
    await pictureIsShown(browser, url, 'nearest');
    await pictureIsShown(browser, url, 'integer');
    await keysEndTheRun(browser, url);
    await malformedMeshShowsItsReport(browser, url);
    await dropsInOneFrame(browser, url);
    await screenshotEqualsTheRecorders(browser, url);
    await displayPaceShowsEveryFrameOnce(browser, url);
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  if (failures > 0) {
    process.exit(1);
  }
  console.log('the page passes in Chromium');
}
main().catch(error => {
  console.error(`browser_test: ${error.stack || error}`);
  process.exit(1);
});
