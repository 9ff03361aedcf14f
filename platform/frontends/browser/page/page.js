// The page around the demo: the runs, the picture on the canvas, the keys and taps that reach the
// PC, the controls.
import { Width, Height, placePicture } from './picture_layout.js';
import { readSettings, keepSetting, parsePace } from './settings.js';
import { encodePng } from './screenshot_png.js';

const screen = document.getElementById('screen');
const canvas = document.getElementById('picture');
const text = document.getElementById('text');
const status = document.getElementById('status');
const playButton = document.getElementById('play');
const restartButton = document.getElementById('restart');
const shippedButton = document.getElementById('shipped');
const meshInput = document.getElementById('mesh');
const choices = {
  scale: document.getElementById('scale'),
  aspect: document.getElementById('aspect'),
  pace: document.getElementById('pace'),
  screenshot: document.getElementById('screenshot-size'),
};
const context = canvas.getContext('2d');
// The picture as the DAC makes it, 320x200, drawn from here onto the canvas at its scale.
const source = document.createElement('canvas');
source.width = Width;
source.height = Height;
const sourceContext = source.getContext('2d');
const image = sourceContext.createImageData(Width, Height);

// For the tests: ?clock=R runs the recorder's simulated clock at R frames a second, ?frames=N
// ends the run after N frames as a keystroke would, ?digests collects every frame's digest.
const query = new URLSearchParams(location.search);
const clockRate = Number(query.get('clock')) || 0;
const frameLimit = Number(query.get('frames')) || 0;

const { settings, ignored } = readSettings(query);
const ShippedName = 'kalidrome.vrx';

// What the page shows: the last picture handed over, kept for the screenshot and the redraws.
const shown = { pixels: new Uint8Array(Width * Height), palette: new Uint8Array(768), frame: -1 };
const page = {
  shown, digests: [], runs: 0, state: 'loading', report: '', exitStatus: null, paused: false,
  settings, layout: null,
};
window.kalidromePage = page;

let compiled = null;
let shippedBytes = null;
let mesh = { name: ShippedName, bytes: null };
let run = null;
// What the page has to say before the first run, kept on show while it runs.
let notice = '';

function setStatus(message) {
  status.textContent = message;
}

// Each setting's control shows it; a pace the list lacks (from a link) gets its own entry.
function showSettings() {
  if (![...choices.pace.options].some(o => o.value === settings.pace)) {
    choices.pace.add(new Option(`${settings.pace} frames a second`, settings.pace));
  }
  for (const [name, control] of Object.entries(choices)) {
    control.value = settings[name];
  }
}

// The canvas placed by the window's layout in device pixels, so whole multiples stay whole on a
// display that scales the page. Sharp draws at the next whole multiples up and lets the browser
// smooth that down to the area; integer draws at the multiples and shows them one to one; nearest
// shows the 320x200 picture stretched to the area, pixel by pixel.
function layOut() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.floor(screen.clientWidth * ratio);
  const height = Math.floor(screen.clientHeight * ratio);
  const placed = placePicture(width, height, settings.scale, settings.aspect);
  const backingWidth = placed.scaleX > 0 ? Width * placed.scaleX : Width;
  const backingHeight = placed.scaleY > 0 ? Height * placed.scaleY : Height;
  if (canvas.width !== backingWidth || canvas.height !== backingHeight) {
    canvas.width = backingWidth;
    canvas.height = backingHeight;
  }
  canvas.classList.toggle('pixelated', settings.scale !== 'sharp');
  // The area may begin between two device pixels (text above it of a fractional height); the
  // picture is nudged onto whole ones, or the browser would resample it to show it.
  const area = screen.getBoundingClientRect();
  const originX = (area.left + screen.clientLeft) * ratio;
  const originY = (area.top + screen.clientTop + window.scrollY) * ratio;
  const nudgeX = Math.ceil(originX - 1e-6) - originX;
  const nudgeY = Math.ceil(originY - 1e-6) - originY;
  Object.assign(canvas.style, {
    width: `${placed.width / ratio}px`, height: `${placed.height / ratio}px`,
    left: `${(placed.x + nudgeX) / ratio}px`, top: `${(placed.y + nudgeY) / ratio}px`,
  });
  canvas.classList.add('placed');
  page.layout = { ...placed, ratio, backingWidth, backingHeight };
  drawPicture();
}
new ResizeObserver(layOut).observe(screen);
document.fonts.ready.then(layOut);

function drawPicture() {
  context.imageSmoothingEnabled = false;
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
}

// A six-bit DAC value widened to eight bits with its top bits repeated, so 63 becomes 255.
const expand = v => (v << 2) | (v >> 4);

// The demo hands over a picture whenever it gives the browser a turn, which at no pace is far more
// often than the display shows one: the picture is kept, and drawn once at the display's next
// refresh, the latest one then.
let drawDue = false;

// The canvas's pixels as one 32-bit word each, and the palette as the 256 words they take: one
// store a pixel instead of four. The bytes of a word lie in memory in the machine's own order.
const imageWords = new Uint32Array(image.data.buffer);
const paletteWords = new Uint32Array(256);
const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

function rgbaWord(red, green, blue) {
  return littleEndian
    ? (0xFF000000 | blue << 16 | green << 8 | red) >>> 0
    : (red << 24 | green << 16 | blue << 8 | 0xFF) >>> 0;
}

function showPicture(module, screenAddress, dacAddress, frame) {
  const heap = module.HEAPU8;
  shown.pixels.set(heap.subarray(screenAddress, screenAddress + Width * Height));
  for (let i = 0; i < 768; ++i) {
    shown.palette[i] = expand(heap[dacAddress + i]);
  }
  shown.frame = frame;
  if (!drawDue) {
    drawDue = true;
    requestAnimationFrame(drawShown);
  }
}

function drawShown() {
  drawDue = false;
  const palette = shown.palette;
  for (let c = 0; c < 256; ++c) {
    paletteWords[c] = rgbaWord(palette[3 * c], palette[3 * c + 1], palette[3 * c + 2]);
  }
  const pixels = shown.pixels;
  for (let i = 0; i < pixels.length; ++i) {
    imageWords[i] = paletteWords[pixels[i]];
  }
  sourceContext.putImageData(image, 0, 0);
  drawPicture();
  page.drawnFrame = shown.frame;
  if (page.firstFrameAt === undefined) {
    page.firstFrameAt = performance.now();
  }
}

// A run that starts from a control moves the focus to the picture; the picture can take it only
// once it is on show, when the PC enters graphics mode.
let focusPicture = false;

function showMode(graphics) {
  canvas.hidden = !graphics;
  text.hidden = graphics;
  if (graphics) {
    text.textContent = '';
    if (focusPicture) {
      focusPicture = false;
      canvas.focus();
    }
  }
}

// Keys that put a code into the PC's keyboard buffer end the run; Shift, Ctrl, Alt, the lock
// keys and the system keys alone only change the keyboard's state, and Pause holds the machine
// unless it comes as Ctrl+Break. Tab and Shift+Tab move the focus, as on any page, so the
// keyboard can always leave the picture.
const BufferKeys = new RegExp('^(Key[A-Z]|Digit[0-9]|Numpad.+|F([1-9]|1[0-2])|Enter|Escape|' +
  'Backspace|Space|Minus|Equal|BracketLeft|BracketRight|Backslash|Semicolon|Quote|' +
  'Backquote|Comma|Period|Slash|Arrow(Up|Down|Left|Right)|Home|End|PageUp|PageDown|Insert|' +
  'Delete|IntlBackslash|IntlRo|IntlYen)$');

function putsCodeInBuffer(event) {
  if (event.code === 'Pause') {
    return event.ctrlKey;
  }
  return BufferKeys.test(event.code);
}

// Alt+Enter and Print Screen belong to the page wherever the focus is, as they belong to the
// window; every other key reaches the PC only from the picture.
document.addEventListener('keydown', event => {
  if (event.altKey && event.code === 'Enter') {
    event.preventDefault();
    toggleFullscreen();
  } else if (event.code === 'PrintScreen') {
    event.preventDefault();
    saveScreenshot();
  }
});
// Pause (or Ctrl+Num Lock, its other code) holds the PC, as the BIOS holds a real one; while it
// is held, by that key or by the Pause control, the next key that would be buffered runs it on and
// is swallowed, never seen by the demo, except Break (Ctrl+Pause), which the BIOS stores: it runs
// the PC on and ends the run.
function isPauseKey(event) {
  return (event.code === 'Pause' && !event.ctrlKey) || (event.code === 'NumLock' && event.ctrlKey);
}

canvas.addEventListener('keydown', event => {
  if (event.altKey && event.code === 'Enter' || event.code === 'PrintScreen' || !run ||
      !run.running) {
    return;
  }
  if (isPauseKey(event)) {
    event.preventDefault();
    if (!page.paused) {
      setPaused(true, 'Paused: the next key on the picture, or Play, runs it on.');
    }
  } else if (putsCodeInBuffer(event)) {
    event.preventDefault();
    const held = page.paused;
    if (held) {
      setPaused(false);
    }
    if (!held || event.code === 'Pause') {
      run.press();
    }
  }
});
// On a touch screen a tap is the key; a mouse's click only gives the picture the focus.
canvas.addEventListener('pointerup', event => {
  if (event.pointerType !== 'mouse' && run && run.running) {
    event.preventDefault();
    if (page.paused) {
      setPaused(false);
    } else {
      run.press();
    }
  }
});

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    screen.requestFullscreen().catch(() => setStatus('The browser refused fullscreen.'));
  }
}

async function saveScreenshot() {
  if (shown.frame < 0) {
    setStatus('There is no picture yet.');
    return;
  }
  // The picture of this moment: the demo runs on while the PNG is compressed.
  const frame = shown.frame;
  const size = settings.screenshot;
  const blob = await encodePng(shown.pixels.slice(), shown.palette.slice(), size);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  const suffix = size === '320x200' ? '' : `-${size}`;
  link.download = `kalidrome-frame-${String(frame).padStart(5, '0')}${suffix}.png`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// The Pause control holds the PC at its key test, as the Pause key does.
function setPaused(paused, why) {
  page.paused = paused;
  playButton.textContent = paused ? 'Play' : 'Pause';
  if (!paused && run) {
    run.release();
  }
  if (why !== undefined) {
    setStatus(why);
  } else if (!paused && page.state === 'running') {
    setStatus(runningStatus());
  }
}

function runningStatus() {
  return mesh.name === ShippedName && mesh.bytes === shippedBytes ? '' : `Running ${mesh.name}`;
}

// The demo's turn ends when its slice is used up: the browser then handles what waits (input,
// the picture's paint when the display is due one) and the demo goes on at once, in a task of its
// own, so it loses no time waiting for the display's refresh. In a hidden page it waits for a
// refresh, which the browser holds back there, so a page nobody sees does not run flat out.
const turns = new MessageChannel();
const afterTurn = [];
turns.port1.onmessage = () => afterTurn.shift()?.();

function giveTheBrowserATurn(resolve) {
  if (document.hidden) {
    requestAnimationFrame(() => resolve());
  } else {
    afterTurn.push(resolve);
    turns.port2.postMessage(0);
  }
}

// Each run is a fresh instance of the module, as a fresh boot of the PC: every global starts at
// zero. The module is compiled once and instantiated anew each time.
function instantiate(imports, receive) {
  const instance = new WebAssembly.Instance(compiled, imports);
  receive(instance, compiled);
  return instance.exports;
}

function startRun() {
  page.startedAt = performance.now();
  page.runs += 1;
  page.state = 'running';
  page.report = '';
  page.exitStatus = null;
  page.digests = [];
  page.mesh = mesh.name;
  restartButton.hidden = true;
  shippedButton.hidden = mesh.bytes === shippedBytes;
  if (!page.paused) {
    setStatus(runningStatus() || notice);
    notice = '';
  }
  let finish = null;
  let release = () => {};
  const current = {
    running: true, keystroke: false, output: [],
    finished: new Promise(resolve => { finish = resolve; }),
    press: () => {
      current.keystroke = true;
      release();
    },
    release: () => release(),
  };
  current.finish = finish;
  run = current;
  const demo = {
    // The display's pace is -1 to the demo's side.
    get pace() { return settings.pace === 'display' ? -1 : Number(settings.pace); },
    clockRate,
    frames: frameLimit,
    onDigest: query.has('digests')
      ? (frame, high, low) => {
        page.digests.push(high.toString(16).padStart(8, '0') + low.toString(16).padStart(8, '0'));
      }
      : null,
    showMode,
    keystrokeWaiting: () => current.keystroke,
    paused: () => page.paused,
    hold: () => new Promise(resolve => {
      release = resolve;
      if (!page.paused || current.keystroke) {
        resolve();
      }
    }),
    nextRefresh: giveTheBrowserATurn,
    // At the display's pace the demo waits for the browser's next animation frame: the picture
    // handed over just before is drawn in it (drawShown was asked first), and the next frame is
    // drawn after it.
    displayRefresh: resolve => requestAnimationFrame(() => resolve()),
  };
  let module = null;
  demo.showPicture = (screenAddress, dacAddress, frame) =>
    showPicture(module, screenAddress, dacAddress, frame);
  const bytes = mesh.bytes;
  module = createKalidrome({
    kalidrome: demo,
    instantiateWasm: instantiate,
    preRun: [m => m.FS.writeFile(ShippedName, bytes)],
    // The report comes with CR LF line ends, as on the PC's text screen.
    print: line => current.output.push(line.replace(/\r$/, '')),
    printErr: line => console.warn(line),
  });
  Promise.resolve()
    .then(() => module.ccall('main', 'number', [], [], { async: true }))
    .then(result => endRun(current, result), failure => {
      if (failure && failure.name === 'ExitStatus') {
        endRun(current, failure.status);
      } else {
        current.running = false;
        current.finish();
        page.state = 'crashed';
        setStatus(`The demo stopped: ${failure}`);
        restartButton.hidden = false;
      }
    });
}

function endRun(current, exitStatus) {
  page.endedAt = performance.now();
  current.running = false;
  current.finish();
  page.exitStatus = exitStatus;
  page.report = current.output.join('\n');
  if (exitStatus === 0) {
    page.state = 'ended';
    setStatus('The run has ended.');
  } else {
    // A fatal error stops the PC in text mode with its report on the screen.
    page.state = 'failed';
    showMode(0);
    text.textContent = `${page.report}\n\nExit status ${exitStatus}`;
    setStatus(`${mesh.name} did not load.`);
  }
  restartButton.hidden = false;
  // The picture is gone; the keyboard's next stop is the way to run again.
  if (document.activeElement === canvas || document.activeElement === document.body) {
    restartButton.focus();
  }
}

// Another mesh, or the same one again, ends the run on show as a keystroke would and starts once
// it has ended. Meshes picked or dropped while that run is still ending replace the one waiting, so
// however many come at once exactly one new run starts, with the last of them, and the next key
// ends it.
let loads = 0;
let switching = false;

function startWith(next) {
  mesh = next;
  if (switching) {
    return;
  }
  if (run && run.running) {
    switching = true;
    run.press();
    run.finished.then(() => {
      switching = false;
      startAndFocus();
    });
  } else {
    startAndFocus();
  }
}

function startAndFocus() {
  focusPicture = true;
  startRun();
}

async function loadMesh(file) {
  const ticket = ++loads;
  const bytes = new Uint8Array(await file.arrayBuffer());
  // Files are read in their own time: one that was read after a later one is not wanted.
  if (ticket === loads) {
    startWith({ name: file.name, bytes });
  }
}

playButton.addEventListener('click', () => setPaused(!page.paused));
// Start again runs the mesh last loaded, a malformed one too, so a fix to the file can be tried
// by loading it anew; Shipped mesh goes back to the one that came with the page.
restartButton.addEventListener('click', () => startWith(mesh));
shippedButton.addEventListener('click', () => {
  ++loads;
  startWith({ name: ShippedName, bytes: shippedBytes });
});
document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
document.getElementById('screenshot').addEventListener('click', saveScreenshot);
for (const [name, control] of Object.entries(choices)) {
  control.addEventListener('change', () => {
    const value = name === 'pace' ? parsePace(control.value) : control.value;
    settings[name] = value;
    keepSetting(name, value);
    layOut();
  });
}

meshInput.addEventListener('change', () => {
  if (meshInput.files.length > 0) {
    loadMesh(meshInput.files[0]);
    meshInput.value = '';
  }
});
screen.addEventListener('dragover', event => event.preventDefault());
screen.addEventListener('drop', event => {
  event.preventDefault();
  if (event.dataTransfer.files.length > 0) {
    loadMesh(event.dataTransfer.files[0]);
  }
});

// The smallest module that uses a 128-bit SIMD instruction (i32x4.splat of a constant): an engine
// that validates it runs the SIMD build, any other the build without. ?wasm=scalar or ?wasm=simd
// chooses for the tests.
const SimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
  10, 8, 1, 6, 0, 65, 0, 253, 17, 11]);

function chooseBuild() {
  const asked = query.get('wasm');
  if (asked === 'scalar' || asked === 'simd') {
    return asked;
  }
  return WebAssembly.validate(SimdProbe) ? 'simd' : 'scalar';
}

async function fetchBytes(name) {
  const response = await fetch(name);
  if (!response.ok) {
    throw new Error(`${name}: ${response.status} ${response.statusText}`);
  }
  return response.arrayBuffer();
}

async function boot() {
  showSettings();
  layOut();
  canvas.focus();
  if (window.matchMedia('(prefers-reduced-motion: reduce)').matches) {
    setPaused(true, 'Paused at the first frame, because this system asks for reduced motion: ' +
      'the picture flickers and spins. Play, or a key on the picture, runs it.');
  } else if (ignored.length > 0) {
    notice = `Not understood, so left at their usual values: ${ignored.join(', ')}.`;
  }
  try {
    page.build = chooseBuild();
    const wasmName = page.build === 'simd' ? 'kalidrome.wasm' : 'kalidrome-scalar.wasm';
    const [wasm, vrx] = await Promise.all([
      fetchBytes(wasmName).then(b => WebAssembly.compile(b)),
      fetchBytes(ShippedName),
    ]);
    compiled = wasm;
    shippedBytes = new Uint8Array(vrx);
    mesh.bytes = shippedBytes;
    startRun();
    // The service worker keeps the site's files, so the page opens again offline.
    navigator.serviceWorker?.register('sw.js').catch(() => {});
  } catch (failure) {
    page.state = 'crashed';
    setStatus(`The page could not load the demo: ${failure}`);
  }
}
boot();
