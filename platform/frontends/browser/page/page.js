// The page around the demo: the canvas, the keyboard, the pace, another mesh, the screenshot.
'use strict';

(() => {
  const Width = 320;
  const Height = 200;
  const screen = document.getElementById('screen');
  const canvas = document.getElementById('picture');
  const text = document.getElementById('text');
  const paceChoice = document.getElementById('pace');
  const meshInput = document.getElementById('mesh');
  const restartButton = document.getElementById('restart');
  const status = document.getElementById('status');
  const context = canvas.getContext('2d');
  const image = context.createImageData(Width, Height);

  // For the tests: ?clock=R runs the recorder's simulated clock at R frames a second, ?frames=N
  // ends the run after N frames as a keystroke would, ?digests collects every frame's digest.
  const query = new URLSearchParams(location.search);
  const clockRate = Number(query.get('clock')) || 0;
  const frameLimit = Number(query.get('frames')) || 0;
  if (query.has('pace')) {
    paceChoice.value = query.get('pace');
  }

  // What the page shows: the last picture handed over, kept for the screenshot.
  const shown = { pixels: new Uint8Array(Width * Height), palette: new Uint8Array(768), frame: -1 };
  const page = { shown, digests: [], runs: 0, state: 'loading', report: '', exitStatus: null };
  window.kalidromePage = page;

  let compiled = null;
  let mesh = { name: 'kalidrome.vrx', bytes: null };
  let run = null;

  function setStatus(message) {
    status.textContent = message;
  }

  // The largest 4:3 box that fits the screen area, centred.
  function fitPicture() {
    const w = screen.clientWidth;
    const h = screen.clientHeight;
    const width = Math.min(w, Math.floor(h * 4 / 3));
    const height = Math.floor(width * 3 / 4);
    Object.assign(canvas.style, {
      width: `${width}px`, height: `${height}px`,
      left: `${Math.floor((w - width) / 2)}px`, top: `${Math.floor((h - height) / 2)}px`,
    });
  }
  new ResizeObserver(fitPicture).observe(screen);

  // A six-bit DAC value widened to eight bits with its top bits repeated, so 63 becomes 255.
  const expand = v => (v << 2) | (v >> 4);

  function showPicture(module, screenAddress, dacAddress, frame) {
    const heap = module.HEAPU8;
    shown.pixels.set(heap.subarray(screenAddress, screenAddress + Width * Height));
    for (let i = 0; i < 768; ++i) {
      shown.palette[i] = expand(heap[dacAddress + i]);
    }
    shown.frame = frame;
    const rgba = image.data;
    const palette = shown.palette;
    const pixels = shown.pixels;
    for (let i = 0, o = 0; i < pixels.length; ++i, o += 4) {
      const c = pixels[i] * 3;
      rgba[o] = palette[c];
      rgba[o + 1] = palette[c + 1];
      rgba[o + 2] = palette[c + 2];
      rgba[o + 3] = 255;
    }
    context.putImageData(image, 0, 0);
    if (page.firstFrameAt === undefined) {
      page.firstFrameAt = performance.now();
    }
  }

  function showMode(graphics) {
    canvas.hidden = !graphics;
    text.hidden = graphics;
    if (graphics) {
      text.textContent = '';
    }
  }

  // Keys that put a code into the PC's keyboard buffer end the run; Shift, Ctrl, Alt, the lock
  // keys and the system keys alone only change the keyboard's state, and Pause holds the machine
  // unless it comes as Ctrl+Break. Alt+Enter and Print Screen belong to the page, as to the window.
  const BufferKeys = new RegExp('^(Key[A-Z]|Digit[0-9]|Numpad.+|F([1-9]|1[0-2])|Enter|Escape|' +
    'Backspace|Tab|Space|Minus|Equal|BracketLeft|BracketRight|Backslash|Semicolon|Quote|' +
    'Backquote|Comma|Period|Slash|Arrow(Up|Down|Left|Right)|Home|End|PageUp|PageDown|Insert|' +
    'Delete|IntlBackslash|IntlRo|IntlYen)$');

  function putsCodeInBuffer(event) {
    if (event.code === 'Pause') {
      return event.ctrlKey;
    }
    return BufferKeys.test(event.code);
  }

  document.addEventListener('keydown', event => {
    if (event.altKey && event.code === 'Enter') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (event.code === 'PrintScreen') {
      event.preventDefault();
      saveScreenshot();
      return;
    }
    // The page's own controls keep their keys while they have the focus.
    if (event.target instanceof HTMLSelectElement || event.target instanceof HTMLInputElement) {
      return;
    }
    if (run && run.running && putsCodeInBuffer(event)) {
      event.preventDefault();
      run.keystroke = true;
    }
  });

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      screen.requestFullscreen().catch(() => setStatus('The browser refused fullscreen.'));
    }
  }

  // The screenshot is the window's Print Screen: the picture as shown, 320x200 indices and the
  // DAC's colours as an 8-bit indexed PNG with a pHYs chunk of 6:5 pixels a unit, so viewers that
  // honour it show the 4:3 picture.
  const crcTable = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) {
      c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    }
    return c >>> 0;
  });

  function chunk(type, data) {
    const bytes = new Uint8Array(12 + data.length);
    const view = new DataView(bytes.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) {
      bytes[4 + i] = type.charCodeAt(i);
    }
    bytes.set(data, 8);
    let crc = 0xFFFFFFFF;
    for (let i = 4; i < 8 + data.length; ++i) {
      crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    }
    view.setUint32(8 + data.length, (crc ^ 0xFFFFFFFF) >>> 0);
    return bytes;
  }

  async function encodePng(pixels, palette) {
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, Width);
    view.setUint32(4, Height);
    header.set([8, 3, 0, 0, 0], 8);
    const aspect = new Uint8Array(9);
    new DataView(aspect.buffer).setUint32(0, 6);
    new DataView(aspect.buffer).setUint32(4, 5);
    const rows = new Uint8Array((Width + 1) * Height);
    for (let y = 0; y < Height; ++y) {
      rows.set(pixels.subarray(y * Width, (y + 1) * Width), y * (Width + 1) + 1);
    }
    const zlib = new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'));
    const compressed = new Uint8Array(await new Response(zlib).arrayBuffer());
    return new Blob([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
      chunk('PLTE', palette), chunk('pHYs', aspect), chunk('IDAT', compressed),
      chunk('IEND', new Uint8Array(0))], { type: 'image/png' });
  }

  async function saveScreenshot() {
    if (shown.frame < 0) {
      setStatus('There is no picture yet.');
      return;
    }
    // The picture of this moment: the demo runs on while the PNG is compressed.
    const frame = shown.frame;
    const blob = await encodePng(shown.pixels.slice(), shown.palette.slice());
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `kalidrome-frame-${String(frame).padStart(5, '0')}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // Each run is a fresh instance of the module, as a fresh boot of the PC: every global starts at
  // zero. The module is compiled once and instantiated anew each time.
  function instantiate(imports, receive) {
    const instance = new WebAssembly.Instance(compiled, imports);
    receive(instance, compiled);
    return instance.exports;
  }

  function startRun() {
    page.runs += 1;
    page.state = 'running';
    page.report = '';
    page.exitStatus = null;
    page.digests = [];
    restartButton.hidden = true;
    setStatus(mesh.name === 'kalidrome.vrx' ? '' : `Running ${mesh.name}`);
    page.mesh = mesh.name;
    let finish = null;
    const finished = new Promise(resolve => { finish = resolve; });
    const current = { running: true, keystroke: false, output: [], finished, finish };
    run = current;
    const settings = {
      get pace() { return Number(paceChoice.value); },
      clockRate,
      frames: frameLimit,
      onDigest: query.has('digests')
        ? (frame, high, low) => {
          page.digests.push(high.toString(16).padStart(8, '0') + low.toString(16).padStart(8, '0'));
        }
        : null,
      showMode,
      keystrokeWaiting: () => current.keystroke,
      nextRefresh: resolve => requestAnimationFrame(() => resolve()),
    };
    let module = null;
    settings.showPicture = (screenAddress, dacAddress, frame) =>
      showPicture(module, screenAddress, dacAddress, frame);
    module = createKalidrome({
      kalidrome: settings,
      instantiateWasm: instantiate,
      preRun: [m => m.FS.writeFile('kalidrome.vrx', mesh.bytes)],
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
  }

  restartButton.addEventListener('click', () => {
    restartButton.blur();
    startRun();
  });
  // A button gives the focus back at once, so the next Space or Enter is a key for the PC again
  // rather than another press of the button.
  for (const [id, action] of [['fullscreen', toggleFullscreen], ['screenshot', saveScreenshot]]) {
    const button = document.getElementById(id);
    button.addEventListener('click', () => {
      button.blur();
      action();
    });
  }

  // Another mesh ends the run on show as a keystroke would and starts once it has ended. Meshes
  // picked or dropped while that run is still ending replace the one waiting, so however many come
  // at once exactly one new run starts, with the last of them, and the next key ends it.
  let loads = 0;
  let switching = false;

  function startWith(next) {
    mesh = next;
    if (switching) {
      return;
    }
    if (run && run.running) {
      switching = true;
      run.keystroke = true;
      run.finished.then(() => {
        switching = false;
        startRun();
      });
    } else {
      startRun();
    }
  }

  async function loadMesh(file) {
    const ticket = ++loads;
    const bytes = new Uint8Array(await file.arrayBuffer());
    // Files are read in their own time: one that was read after a later one is not wanted.
    if (ticket === loads) {
      startWith({ name: file.name, bytes });
    }
  }

  meshInput.addEventListener('change', () => {
    if (meshInput.files.length > 0) {
      loadMesh(meshInput.files[0]);
      meshInput.value = '';
      meshInput.blur();
    }
  });
  screen.addEventListener('dragover', event => event.preventDefault());
  screen.addEventListener('drop', event => {
    event.preventDefault();
    if (event.dataTransfer.files.length > 0) {
      loadMesh(event.dataTransfer.files[0]);
    }
  });

  async function boot() {
    try {
      const [wasm, vrx] = await Promise.all([
        fetch('kalidrome.wasm').then(r => r.arrayBuffer()).then(b => WebAssembly.compile(b)),
        fetch('kalidrome.vrx').then(r => r.arrayBuffer()),
      ]);
      compiled = wasm;
      mesh.bytes = new Uint8Array(vrx);
      startRun();
    } catch (failure) {
      page.state = 'crashed';
      setStatus(`The page could not load the demo: ${failure}`);
    }
  }
  boot();
})();
