// Makes the page's pictures from a frame of the demo itself, run from the site's own WebAssembly
// build under Node: the favicon, the app icons and the 1200x630 picture that links to the page
// show. Usage: make_pictures.js SITE_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const Width = 320;
const Height = 200;
// The frame of docs/frame.png: the mesh turned well away from its first pose, the caption typed.
const Frame = 1599;

// Frame `Frame` of the shipped mesh on the recorder's clock, as 8-bit RGB.
function runToFrame(site) {
  const createKalidrome = require(path.resolve(site, 'kalidrome.js'));
  const compiled = new WebAssembly.Module(fs.readFileSync(path.join(site, 'kalidrome.wasm')));
  let rgb = null;
  let module = null;
  const settings = {
    pace: 0, clockRate: 70, frames: Frame + 1, onDigest: null,
    showMode: () => {},
    showPicture: (screenAddress, dacAddress) => {
      const heap = module.HEAPU8;
      rgb = Buffer.alloc(Width * Height * 3);
      for (let i = 0; i < Width * Height; ++i) {
        for (let c = 0; c < 3; ++c) {
          // The DAC's six bits widened to eight, 63 to 255.
          const v = heap[dacAddress + heap[screenAddress + i] * 3 + c];
          rgb[i * 3 + c] = (v << 2) | (v >> 4);
        }
      }
    },
    keystrokeWaiting: () => false, paused: () => false, hold: () => Promise.resolve(),
    nextRefresh: resolve => setImmediate(resolve),
  };
  module = createKalidrome({
    kalidrome: settings,
    instantiateWasm: (imports, receive) => {
      const instance = new WebAssembly.Instance(compiled, imports);
      receive(instance, compiled);
      return instance.exports;
    },
    preRun: [m => m.FS.writeFile('kalidrome.vrx', fs.readFileSync(path.join(site, 'kalidrome.vrx')))],
    print: () => {},
    printErr: line => console.error(line),
  });
  return module.ccall('main', 'number', [], [], { async: true }).then(status => {
    process.exitCode = 0;
    if (status !== 0 || rgb === null) {
      throw new Error(`the demo ended with status ${status} before frame ${Frame}`);
    }
    return rgb;
  });
}

// The source rectangle (sx, sy, sw, sh in VGA pixels) drawn into an out x outHeight picture at
// (ox, oy, ow, oh), each output pixel the average of the source area it covers, black elsewhere.
function resample(rgb, [sx, sy, sw, sh], outWidth, outHeight, [ox, oy, ow, oh]) {
  const out = Buffer.alloc(outWidth * outHeight * 3);
  for (let y = 0; y < oh; ++y) {
    const top = sy + (y * sh) / oh;
    const bottom = sy + ((y + 1) * sh) / oh;
    for (let x = 0; x < ow; ++x) {
      const left = sx + (x * sw) / ow;
      const right = sx + ((x + 1) * sw) / ow;
      const sum = [0, 0, 0];
      let area = 0;
      for (let v = Math.floor(top); v < bottom; ++v) {
        const dy = Math.min(bottom, v + 1) - Math.max(top, v);
        for (let u = Math.floor(left); u < right; ++u) {
          const w = dy * (Math.min(right, u + 1) - Math.max(left, u));
          for (let c = 0; c < 3; ++c) {
            sum[c] += w * rgb[(v * Width + u) * 3 + c];
          }
          area += w;
        }
      }
      const o = ((oy + y) * outWidth + ox + x) * 3;
      for (let c = 0; c < 3; ++c) {
        out[o + c] = Math.round(sum[c] / area);
      }
    }
  }
  return out;
}

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) {
    c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  }
  return c >>> 0;
});

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  let crc = 0xFFFFFFFF;
  for (const b of Buffer.concat([head.subarray(4), data])) {
    crc = crcTable[(crc ^ b) & 0xFF] ^ (crc >>> 8);
  }
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE((crc ^ 0xFFFFFFFF) >>> 0, 0);
  return Buffer.concat([head, data, tail]);
}

// An 8-bit RGB PNG.
function encodePng(rgb, width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// An icon file holding one PNG, which every browser reads.
function encodeIco(png, size) {
  const header = Buffer.alloc(22);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(1, 4);
  header[6] = size;
  header[7] = size;
  header.writeUInt16LE(1, 10);
  header.writeUInt16LE(32, 12);
  header.writeUInt32LE(png.length, 14);
  header.writeUInt32LE(22, 18);
  return Buffer.concat([header, png]);
}

async function main() {
  const site = process.argv[2];
  const rgb = await runToFrame(site);
  // The icons show the mesh, a square on the monitor: 200 VGA pixels across and 167 down, each
  // pixel 1.2 times as tall as wide, around the picture's centre.
  const square = [60, 17, 200, 167];
  const files = {};
  for (const [name, size] of [['icon-512.png', 512], ['icon-192.png', 192],
    ['apple-touch-icon.png', 180], ['icon-32.png', 32]]) {
    files[name] = encodePng(resample(rgb, square, size, size, [0, 0, size, size]), size, size);
  }
  files['favicon.ico'] = encodeIco(files['icon-32.png'], 32);
  delete files['icon-32.png'];
  // The link picture: the whole frame at the monitor's 4:3, 840x630, on black.
  files['share.png'] = encodePng(resample(rgb, [0, 0, Width, Height], 1200, 630,
    [180, 0, 840, 630]), 1200, 630);
  for (const [name, bytes] of Object.entries(files)) {
    // Written whole under a temporary name first, so an interrupted build leaves no half file.
    const file = path.join(site, name);
    fs.writeFileSync(`${file}.part`, bytes);
    fs.renameSync(`${file}.part`, file);
  }
}
main().catch(error => {
  console.error(`make_pictures.js: ${error.message}`);
  process.exit(1);
});
