// The page's controls in the system's Chromium, headless, as a user meets them: the keyboard and
// the focus, touch, reduced motion, axe-core's rules, the picture settings and the address that
// carries them, the 1600x1200 screenshot's pixels, Start again and the shipped mesh.
// Usage: page_test.js SITE_DIR NATIVE_RECORDER (KALIDROME_PAGE_TESTS=offline,axe runs only those)
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { AxeBuilder } = require('@axe-core/playwright');
const { serveSite, launchChromium } = require('./chromium');
const { readPng } = require('./png');
const { readTar } = require('./tar');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.argv[2] || path.join(root, 'build-web', 'site'));
const recorder = path.resolve(process.argv[3] || path.join(root, 'build', 'bin', 'kalidrome-record'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalidrome-page-'));
const Broken = { name: 'broken.vrx', mimeType: 'text/plain', buffer: Buffer.from('0 1.5 2,5 3\n') };

let failures = 0;
function check(condition, message) {
  if (!condition) {
    failures += 1;
    console.error(`page_test: ${message}`);
  }
  return condition;
}

const state = page => page.evaluate(() => ({ ...window.kalidromePage, shown: null,
  frame: window.kalidromePage.shown.frame, focus: document.activeElement.id }));
const waitFor = (page, test, arg, timeout = 10000) =>
  page.waitForFunction(test, arg, { timeout }).catch(() => {});
const framesFrom = (page, n) => waitFor(page, k => window.kalidromePage.shown.frame >= k, n, 20000);

// Frames still come: the run goes on.
async function stillRunning(page) {
  const before = (await state(page)).frame;
  await waitFor(page, b => window.kalidromePage.shown.frame > b, before, 3000);
  const after = await state(page);
  return after.state === 'running' && after.frame > before;
}

// The picture has the focus when the page opens, with a ring to show it; Tab and Shift+Tab walk
// the controls and back, Space and Enter work the focused control, and none of them ends the run;
// a key on the picture does, and the focus then waits on Start again.
async function keyboardAndFocus(browser, url) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(url);
  await framesFrom(page, 3);
  let seen = await state(page);
  check(seen.focus === 'picture', `on opening the focus is on #${seen.focus}`);
  const ring = await page.evaluate(() => getComputedStyle(document.getElementById('screen'))
    .borderTopColor);
  check(ring === 'rgb(255, 211, 77)', `the picture's focus ring is ${ring}`);
  const hint = await page.locator('#hint').innerText();
  check(/key on the picture ends the run/.test(hint), `the hint says ${JSON.stringify(hint)}`);

  // Forward through every control and back to the picture.
  const order = [];
  for (let i = 0; i < 9; ++i) {
    await page.keyboard.press('Tab');
    order.push((await state(page)).focus);
  }
  check(order.slice(0, 4).join() === 'play,fullscreen,screenshot,screenshot-size',
    `Tab visits ${order.join(', ')}`);
  check(await stillRunning(page), 'Tab through the controls ended the run');
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Shift+Tab');
    if ((await state(page)).focus === 'picture') {
      break;
    }
  }
  check((await state(page)).focus === 'picture', 'Shift+Tab does not lead back to the picture');
  check(await stillRunning(page), 'Shift+Tab ended the run');

  // Space on the Screenshot button saves a screenshot; Enter on Pause pauses, then plays.
  await page.locator('#screenshot').focus();
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 5000 })
    .catch(() => null), page.keyboard.press('Space')]);
  check(download !== null, 'Space on the Screenshot button saved nothing');
  check(await stillRunning(page), 'Space on the Screenshot button ended the run');
  await page.locator('#play').focus();
  await page.keyboard.press('Enter');
  seen = await state(page);
  const held = seen.frame;
  await page.waitForTimeout(300);
  seen = await state(page);
  check(seen.paused && seen.state === 'running' && seen.frame === held &&
    await page.locator('#play').innerText() === 'Play',
  `Enter on Pause: paused ${seen.paused}, ${seen.state}, frames ${held} -> ${seen.frame}`);
  await page.keyboard.press('Enter');
  check(await stillRunning(page), 'Enter on Play did not run the demo on');
  await page.locator('#pace').focus();
  await page.keyboard.press('ArrowDown');
  check(await stillRunning(page), 'an arrow key on the pace list ended the run');

  // Pause on the picture holds the PC; the next key there runs it on and is swallowed; Break
  // (Ctrl+Pause) runs it on and ends the run.
  await page.locator('#picture').click();
  await page.keyboard.press('Pause');
  seen = await state(page);
  const pausedAt = seen.frame;
  await page.waitForTimeout(300);
  seen = await state(page);
  check(seen.paused && seen.state === 'running' && seen.frame === pausedAt,
    `Pause on the picture: paused ${seen.paused}, ${seen.state}, frames ${pausedAt} -> ${seen.frame}`);
  await page.keyboard.press('KeyK');
  check(!(await state(page)).paused && await stillRunning(page),
    'a key after Pause did not run the PC on, or ended the run');
  await page.keyboard.press('Pause');
  await page.keyboard.press('Control+Pause');
  await waitFor(page, () => window.kalidromePage.state === 'ended');
  seen = await state(page);
  check(seen.state === 'ended' && !seen.paused, `Break after Pause: ${seen.state}`);
  await page.locator('#restart').click();
  await waitFor(page, () => window.kalidromePage.runs === 2 && window.kalidromePage.shown.frame > 3);

  // The picture takes the focus on a click, and a key there ends the run.
  await page.locator('#picture').click();
  check((await state(page)).focus === 'picture', 'a click does not give the picture the focus');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.kalidromePage.state === 'ended');
  seen = await state(page);
  check(seen.state === 'ended' && seen.exitStatus === 0 && seen.focus === 'restart',
    `Enter on the picture: ${seen.state}, status ${seen.exitStatus}, focus on #${seen.focus}`);
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.kalidromePage.runs === 3);
  seen = await state(page);
  check(seen.runs === 3 && seen.state === 'running' && seen.focus === 'picture',
    `Enter on Start again: ${seen.runs} runs, ${seen.state}, focus on #${seen.focus}`);
  await context.close();
}

// On a touch screen a tap on the running picture ends the run, and every control is at least
// 44 CSS pixels each way.
async function touch(browser, url) {
  const context = await browser.newContext({ hasTouch: true, isMobile: true,
    viewport: { width: 412, height: 860 } });
  const page = await context.newPage();
  await page.goto(url);
  await framesFrom(page, 3);
  const small = await page.evaluate(() => [...document.querySelectorAll(
    '#controls button:not([hidden]), #controls select, #controls input')]
    .map(e => ({ id: e.id, box: e.getBoundingClientRect() }))
    .filter(e => e.box.width < 44 || e.box.height < 44)
    .map(e => `#${e.id} ${e.box.width}x${e.box.height}`));
  check(small.length === 0, `controls too small to touch: ${small.join(', ')}`);
  await page.locator('#play').tap();
  check((await state(page)).paused, 'a tap on Pause did not pause');
  await page.locator('#play').tap();
  check(await stillRunning(page), 'a tap on the controls ended the run');
  await page.locator('#picture').tap();
  await waitFor(page, () => window.kalidromePage.state === 'ended');
  const seen = await state(page);
  check(seen.state === 'ended' && seen.exitStatus === 0, `after a tap the run is ${seen.state}`);
  await context.close();
}

// A system that asks for reduced motion gets the first frame, held, a Play button and the reason.
async function reducedMotion(browser, url) {
  const context = await browser.newContext({ reducedMotion: 'reduce' });
  const page = await context.newPage();
  await page.goto(url);
  await waitFor(page, () => window.kalidromePage.shown.frame >= 0);
  await page.waitForTimeout(500);
  let seen = await state(page);
  const said = await page.locator('#status').innerText();
  check(seen.paused && seen.frame === 0 && await page.locator('#play').innerText() === 'Play' &&
    /reduced motion/.test(said), `reduced motion: paused ${seen.paused}, frame ${seen.frame}, ` +
    `status ${JSON.stringify(said)}`);
  await page.locator('#play').click();
  await framesFrom(page, 10);
  seen = await state(page);
  check(!seen.paused && seen.frame >= 10, `after Play: paused ${seen.paused}, frame ${seen.frame}`);
  await context.close();
}

// axe-core finds no violation, running and with a malformed mesh's report on show.
async function axe(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await framesFrom(page, 3);
  const report = violations => violations.map(v => `${v.id} (${v.nodes.length}: ` +
    `${v.nodes.map(n => n.target.join(' ')).join(', ')})`).join('; ');
  let result = await new AxeBuilder({ page }).analyze();
  check(result.violations.length === 0, `axe-core, running: ${report(result.violations)}`);
  const passes = result.passes.length;
  await page.locator('#mesh').setInputFiles(Broken);
  await waitFor(page, () => window.kalidromePage.state === 'failed');
  result = await new AxeBuilder({ page }).analyze();
  if (check(result.violations.length === 0,
    `axe-core, with a report: ${report(result.violations)}`)) {
    console.log(`axe-core: no violation with a report on show (${passes} rules passed running)`);
  }
  await context.close();
}

// Whether the canvas's own pixels are whole blocks of sx x sy, each one of the palette's colours.
function evenBlocks(page, sx, sy) {
  return page.evaluate(([sx, sy]) => {
    const canvas = document.getElementById('picture');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let uneven = 0;
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) {
        const o = (y * canvas.width + x) * 4;
        const b = ((y - y % sy) * canvas.width + (x - x % sx)) * 4;
        uneven += data[o] !== data[b] || data[o + 1] !== data[b + 1] || data[o + 2] !== data[b + 2];
      }
    }
    return uneven;
  }, [sx, sy]);
}

// Each scale and aspect lays the picture out as the window would at the same size in device
// pixels (the window's figures: 5x6 blocks at 1600x1200, 4x5 at 1280x1000, 3x3 in 960x720).
async function scales(browser, url) {
  const cases = [
    // scale, aspect, device pixels a CSS pixel, the area in CSS pixels, the target, the multiples
    ['sharp', '4:3', 1, [960, 720], [960, 720], [3, 4]],
    ['sharp', 'square', 1, [960, 720], [960, 600], [3, 3]],
    ['sharp', '4:3', 1, [1000, 700], [933, 700], [3, 4]],
    ['integer', '4:3', 1, [960, 720], [960, 600], [3, 3]],
    ['integer', 'square', 1, [960, 720], [960, 600], [3, 3]],
    ['nearest', '4:3', 1, [960, 720], [960, 720], [0, 0]],
    ['sharp', '4:3', 2, [800, 600], [1600, 1200], [5, 6]],
    ['integer', '4:3', 2, [800, 600], [1600, 1200], [5, 6]],
    ['integer', '4:3', 2, [640, 500], [1280, 1000], [4, 5]],
  ];
  for (const [scale, aspect, ratio, [areaWidth, areaHeight], [width, height], [sx, sy]] of cases) {
    const name = `${scale} ${aspect} at ${ratio}x in ${areaWidth}x${areaHeight}`;
    // The picture's area, inside its 4-pixel ring, is the case's.
    const context = await browser.newContext({ viewport: { width: areaWidth + 8,
      height: areaHeight + 300 }, deviceScaleFactor: ratio });
    const page = await context.newPage();
    await page.addInitScript(h => {
      document.addEventListener('DOMContentLoaded', () => {
        document.getElementById('screen').style.height = `${h}px`;
      });
    }, areaHeight + 8);
    await page.goto(`${url}?scale=${scale}&aspect=${encodeURIComponent(aspect)}&pace=35`);
    await framesFrom(page, 3);
    const layout = (await state(page)).layout;
    const box = await page.locator('#picture').boundingBox();
    const backing = await page.evaluate(() => [document.getElementById('picture').width,
      document.getElementById('picture').height]);
    check(layout.width === width && layout.height === height && layout.scaleX === sx &&
      layout.scaleY === sy, `${name}: laid out ${layout.width}x${layout.height} at ` +
      `${layout.scaleX}x${layout.scaleY}, not ${width}x${height} at ${sx}x${sy}`);
    check(Math.abs(box.width * ratio - width) < 0.01 && Math.abs(box.height * ratio - height) < 0.01,
      `${name}: shown at ${box.width}x${box.height} CSS pixels`);
    const [bw, bh] = sx > 0 ? [320 * sx, 200 * sy] : [320, 200];
    check(backing[0] === bw && backing[1] === bh, `${name}: the canvas is ${backing.join('x')}`);
    if (sx > 0) {
      await page.locator('#play').click();
      const uneven = await evenBlocks(page, sx, sy);
      check(uneven === 0, `${name}: ${uneven} canvas pixels differ from their block`);
    }
    const smooth = await page.evaluate(() => getComputedStyle(document.getElementById('picture'))
      .imageRendering);
    check((scale === 'sharp') === (smooth === 'auto'), `${name}: rendered ${smooth}`);
    await context.close();
  }
}

// The address's settings win over the stored ones and fill the controls; a change is stored and
// written into the address, so a reload or a copied link keeps it; values not understood are
// named and left at their usual value.
async function settingsAndAddress(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await framesFrom(page, 1);
  const controls = () => page.evaluate(() => ['scale', 'aspect', 'pace', 'screenshot-size']
    .map(id => document.getElementById(id).value).join(' '));
  check(await controls() === 'sharp 4:3 70 320x200', `the defaults are ${await controls()}`);
  await page.goto(`${url}?scale=integer&aspect=square&pace=35`);
  await framesFrom(page, 1);
  check(await controls() === 'integer square 35 320x200', `from the address: ${await controls()}`);
  check((await state(page)).settings.pace === '35', 'the pace from the address is not the run\'s');
  // Nothing was chosen yet, so nothing is stored: a plain address has the defaults again.
  await page.goto(url);
  await framesFrom(page, 1);
  check(await controls() === 'sharp 4:3 70 320x200', `not stored yet: ${await controls()}`);
  await page.selectOption('#scale', 'nearest');
  await page.selectOption('#aspect', 'square');
  await page.selectOption('#pace', '0');
  await page.selectOption('#screenshot-size', '1600x1200');
  const address = new URL(page.url()).searchParams;
  check(address.get('scale') === 'nearest' && address.get('aspect') === 'square' &&
    address.get('pace') === 'unlimited' && address.get('screenshot') === '1600x1200',
  `the address after the changes is ${page.url()}`);
  await page.goto(url);
  await framesFrom(page, 1);
  check(await controls() === 'nearest square 0 1600x1200', `stored: ${await controls()}`);
  await page.goto(`${url}?scale=sharp&pace=140`);
  await framesFrom(page, 1);
  check(await controls() === 'sharp square 140 1600x1200', `address over storage: ${await controls()}`);
  await page.goto(`${url}?scale=blurry&aspect=16:9&pace=-5`);
  await framesFrom(page, 1);
  const said = await page.locator('#status').innerText();
  check(await controls() === 'nearest square 0 1600x1200' &&
    /scale=blurry, aspect=16:9, pace=-5/.test(said),
  `bad values: ${await controls()}, status ${JSON.stringify(said)}`);
  await context.close();
}

// The 1600x1200 screenshot is the recorder's 1600x1200 PNG of the same frame: 5x6 blocks of the
// same indices, the same palette, no pHYs.
async function largeScreenshot(browser, url) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(`${url}?clock=70&pace=35&screenshot=1600x1200`);
  await framesFrom(page, 40);
  const [download] = await Promise.all([page.waitForEvent('download'),
    page.locator('#screenshot').click()]);
  const name = download.suggestedFilename();
  const file = path.join(scratch, name);
  await download.saveAs(file);
  const frame = Number(/^kalidrome-frame-(\d+)-1600x1200\.png$/.exec(name)?.[1]);
  check(Number.isInteger(frame), `the 1600x1200 screenshot is named ${name}`);
  fs.copyFileSync(path.join(root, 'kalidrome.vrx'), path.join(scratch, 'kalidrome.vrx'));
  execFileSync(recorder, ['--frames', String(frame + 1), '--first', String(frame), '--png', 'big',
    '--png-size', '1600x1200'], { cwd: scratch });
  const mine = readPng(fs.readFileSync(file));
  const theirs = readPng(fs.readFileSync(
    path.join(scratch, 'big', `frame-${String(frame).padStart(5, '0')}.png`)));
  check(mine.width === 1600 && mine.height === 1200 && mine.colourType === 3 &&
    mine.phys === null, `the screenshot is ${mine.width}x${mine.height}, pHYs ${mine.phys}`);
  // libpng splits its data into several IDAT chunks; the kinds and their order must agree.
  const kinds = png => png.chunks.filter((c, i) => c !== png.chunks[i - 1]).join();
  const same = mine.width === theirs.width && mine.height === theirs.height &&
    mine.palette.equals(theirs.palette) && kinds(mine) === kinds(theirs) &&
    mine.pixels.equals(theirs.pixels);
  if (check(same, `the 1600x1200 screenshot of frame ${frame} differs from the recorder's`)) {
    console.log(`the 1600x1200 screenshot of frame ${frame} equals the recorder's`);
  }
  await context.close();
}

// Start again runs the mesh last loaded, even a malformed one; Shipped mesh goes back.
async function shippedMesh(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await framesFrom(page, 3);
  check(await page.locator('#shipped').isHidden(), 'Shipped mesh is offered with the shipped mesh');
  await page.locator('#mesh').setInputFiles(Broken);
  await waitFor(page, () => window.kalidromePage.state === 'failed');
  await page.locator('#restart').click();
  await waitFor(page, () => window.kalidromePage.runs === 3 &&
    window.kalidromePage.state === 'failed');
  let seen = await state(page);
  check(seen.runs === 3 && seen.state === 'failed' && seen.mesh === 'broken.vrx' &&
    seen.exitStatus === 106, `Start again: run ${seen.runs} of ${seen.mesh}, ${seen.state}`);
  check(await page.locator('#shipped').isVisible(), 'no Shipped mesh after a loaded mesh');
  await page.locator('#shipped').click();
  await waitFor(page, () => window.kalidromePage.runs === 4 &&
    window.kalidromePage.shown.frame >= 3);
  seen = await state(page);
  check(seen.runs === 4 && seen.state === 'running' && seen.mesh === 'kalidrome.vrx' &&
    await page.locator('#shipped').isHidden(), `Shipped mesh: run ${seen.runs} of ${seen.mesh}, ` +
    `${seen.state}`);
  // While a loaded mesh runs, Shipped mesh ends its run and starts the shipped one.
  await page.locator('#mesh').setInputFiles({ name: 'mine.vrx', mimeType: 'text/plain',
    buffer: fs.readFileSync(path.join(root, 'kalidrome.vrx')) });
  await waitFor(page, () => window.kalidromePage.mesh === 'mine.vrx');
  await page.locator('#shipped').click();
  await waitFor(page, () => window.kalidromePage.runs === 6);
  seen = await state(page);
  check(seen.runs === 6 && seen.state === 'running' && seen.mesh === 'kalidrome.vrx',
    `Shipped mesh while running: run ${seen.runs} of ${seen.mesh}, ${seen.state}`);
  await page.close();
}

// What a site that shows a link to the page, or a browser that keeps it, reads: the title and
// description, the link picture (1200x630), the icons and the manifest, all served.
async function sharing(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  const head = await page.evaluate(() => {
    const meta = name => document.querySelector(`meta[name="${name}"], meta[property="${name}"]`)
      ?.content;
    return {
      title: document.title, description: meta('description'), image: meta('og:image'),
      ogTitle: meta('og:title'), card: meta('twitter:card'), twitterImage: meta('twitter:image'),
      manifest: document.querySelector('link[rel="manifest"]')?.href,
      icons: [...document.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"]')]
        .map(l => l.href),
      about: document.getElementById('about')?.innerText || '',
    };
  });
  check(/Kalidrome/.test(head.title) && head.description?.length > 50 && head.ogTitle &&
    head.card === 'summary_large_image' && head.image === head.twitterImage,
  `the head: ${JSON.stringify(head)}`);
  check(/exact/.test(head.about) && /Keys/.test(head.about) && /source/.test(head.about),
    `the page's own words: ${JSON.stringify(head.about.slice(0, 200))}`);
  const fetched = async address => {
    const response = await page.request.get(new URL(address, url).href);
    return { ok: response.ok(), type: response.headers()['content-type'],
      body: await response.body() };
  };
  const picture = await fetched(head.image);
  const png = picture.ok ? readPng(picture.body) : {};
  check(picture.ok && png.width === 1200 && png.height === 630,
    `the link picture ${head.image}: ${picture.ok}, ${png.width}x${png.height}`);
  for (const icon of [...head.icons, new URL('/favicon.ico', url).href]) {
    const got = await fetched(icon);
    check(got.ok && /^image\//.test(got.type), `the icon ${icon}: ${got.ok}, ${got.type}`);
  }
  const manifest = await fetched(head.manifest);
  let icons = [];
  try {
    icons = JSON.parse(manifest.body.toString()).icons;
  } catch (error) {
    check(false, `the manifest is not JSON: ${error}`);
  }
  for (const icon of icons) {
    const got = await fetched(new URL(icon.src, head.manifest).href);
    const size = got.ok ? readPng(got.body) : {};
    check(`${size.width}x${size.height}` === icon.sizes, `the manifest's ${icon.src}: ` +
      `${size.width}x${size.height}, not ${icon.sizes}`);
  }
  check(icons.length >= 2, `the manifest names ${icons.length} icons`);
  await page.close();
}

// The page links to its own source, as a user follows the link: an archive of the tree the site
// was built from, downloaded from the site, holding every file its list names and the very files
// the page is made of, its size and commit as the page states them.
async function sourceLink(browser, url) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(url);
  const link = page.locator('#about a#source');
  const said = await page.locator('#about').innerText();
  if (!check(await link.isVisible(), `the page links to no source: ${JSON.stringify(said)}`)) {
    await context.close();
    return;
  }
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 10000 }).catch(() => null), link.click()]);
  check(download?.suggestedFilename() === 'kalidrome-source.tar.gz',
    `the source link downloads ${download?.suggestedFilename()}`);
  const saved = path.join(scratch, 'source.tar.gz');
  await download?.saveAs(saved);
  const bytes = download ? fs.readFileSync(saved) : Buffer.alloc(0);
  check(bytes.equals(fs.readFileSync(path.join(site, 'kalidrome-source.tar.gz'))),
    `the download (${bytes.length} bytes) is not the site's archive`);
  let archive = { files: new Map(), comment: null };
  try {
    archive = readTar(zlib.gunzipSync(bytes));
  } catch (error) {
    check(false, `the source archive does not unpack: ${error}`);
  }
  const { files } = archive;
  for (const name of ['page.js', 'page.css', 'settings.js', 'manifest.webmanifest']) {
    const inArchive = files.get(`kalidrome/platform/frontends/browser/page/${name}`);
    check(inArchive?.equals(fs.readFileSync(path.join(site, name))),
      `the archive's ${name} is not the one the site serves`);
  }
  check(files.get('kalidrome/kalidrome.vrx')?.equals(fs.readFileSync(path.join(site,
    'kalidrome.vrx'))), 'the archive\'s shipped mesh is not the site\'s');
  const listed = (files.get('kalidrome/SOURCE_FILES') || '').toString().split('\n').filter(Boolean);
  const missing = listed.filter(name => !files.has(`kalidrome/${name}`));
  check(listed.length > 100 && missing.length === 0 && listed.includes('README.md') &&
    listed.includes('scripts/web.sh'), `the archive lists ${listed.length} files, of which ` +
    `${missing.length} are missing (${missing.slice(0, 5).join(', ')})`);
  const stated = /\(([^)]*), ([\d.]+) MB\)/.exec(said);
  check(stated && Number(stated[2]) === Number((bytes.length / 1e6).toFixed(1)),
    `the page states ${stated?.[2]} MB for an archive of ${bytes.length} bytes`);
  const commit = await page.locator('#source-commit').innerText().catch(() => null);
  if (commit && !/not yet committed/.test(stated?.[1] || '')) {
    check(archive.comment?.startsWith(commit),
      `the page names commit ${commit}, the archive holds ${archive.comment}`);
  }
  await context.close();
}

// Opened as a file, the page says in a sentence that it must be served, and how.
async function openedAsFile(browser) {
  const page = await browser.newPage();
  await page.goto(`file://${path.join(site, 'index.html')}`);
  const said = await page.locator('#served').innerText().catch(() => '');
  check(await page.locator('#served').isVisible() && /must be served/.test(said) &&
    /bash scripts\/web\.sh serve/.test(said), `as a file the page says ${JSON.stringify(said)}`);
  await page.close();
}

// Once opened, the page opens again with its server gone, and runs: the service worker kept it.
async function offline(browser) {
  const { server, url } = await serveSite(site);
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    await page.goto(`${url}?scale=integer`);
    await framesFrom(page, 3);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await waitFor(page, () => navigator.serviceWorker.controller !== null, null, 5000);
    const controlled = await page.evaluate(() => navigator.serviceWorker.controller !== null);
    check(controlled, 'the service worker does not control the page');
    // The source archive goes past the service worker, online and off, and is never kept.
    const archiveFetched = () => page.evaluate(() => fetch('kalidrome-source.tar.gz')
      .then(response => response.ok, () => false));
    check(await archiveFetched(), 'the source archive cannot be fetched online');
    server.kill();
    await new Promise(resolve => server.once('exit', resolve));
    const gone = await page.request.get(url).then(() => true, () => false);
    check(!gone, 'the server still answers after it was stopped');
    check(!await archiveFetched(), 'offline the source archive still comes');
    const kept = await page.evaluate(async () => {
      for (const name of await caches.keys()) {
        const requests = await (await caches.open(name)).keys();
        if (requests.some(request => request.url.endsWith('.tar.gz'))) {
          return true;
        }
      }
      return false;
    });
    check(!kept, 'the service worker kept the source archive');
    await page.reload();
    await framesFrom(page, 30);
    const seen = await state(page);
    check(seen.state === 'running' && seen.frame >= 30 && seen.settings.scale === 'integer',
      `offline the page is ${seen.state} at frame ${seen.frame}`);
    await page.goto(`${url}?pace=35`);
    await framesFrom(page, 3);
    const again = await state(page);
    check(again.state === 'running' && again.settings.pace === '35',
      `offline with another address the page is ${again.state}`);
  } finally {
    server.kill();
    await context.close();
  }
}

async function main() {
  const { server, url } = await serveSite(site);
  const browser = await launchChromium();
  try {
    // KALIDROME_PAGE_TESTS=name,name runs only those.
    const only = process.env.KALIDROME_PAGE_TESTS?.split(',');
    for (const test of [keyboardAndFocus, touch, reducedMotion, axe, scales, settingsAndAddress,
      largeScreenshot, shippedMesh, sharing, sourceLink, openedAsFile, offline]) {
      if (!only || only.includes(test.name)) {
        await test(browser, url);
      }
    }
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  if (failures > 0) {
    process.exit(1);
  }
  console.log('the page\'s controls pass in Chromium');
}
main().catch(error => {
  console.error(`page_test: ${error.stack || error}`);
  process.exit(1);
});
