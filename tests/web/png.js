// Reads a PNG into its header, palette, pHYs and rows of bytes, undoing the row filters.
'use strict';
const zlib = require('zlib');

function readPng(bytes) {
  const signature = [137, 80, 78, 71, 13, 10, 26, 10];
  if (!signature.every((b, i) => bytes[i] === b)) {
    throw new Error('not a PNG');
  }
  const png = { chunks: [], palette: null, phys: null };
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    png.chunks.push(type);
    if (type === 'IHDR') {
      Object.assign(png, { width: body.readUInt32BE(0), height: body.readUInt32BE(4),
        depth: body[8], colourType: body[9], interlace: body[12] });
    } else if (type === 'PLTE') {
      png.palette = Buffer.from(body);
    } else if (type === 'pHYs') {
      png.phys = { x: body.readUInt32BE(0), y: body.readUInt32BE(4), unit: body[8] };
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  if (png.depth !== 8 || png.interlace !== 0) {
    throw new Error('only 8-bit, non-interlaced PNGs are read here');
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[png.colourType];
  const stride = png.width * channels;
  const raw = zlib.inflateSync(Buffer.concat(data));
  const pixels = Buffer.alloc(stride * png.height);
  for (let y = 0; y < png.height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const nearest = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
        ? a : (Math.abs(p - b) <= Math.abs(p - c) ? b : c);
      const predictor = [0, a, b, (a + b) >> 1, nearest][filter];
      pixels[y * stride + x] = (row[x] + predictor) & 0xFF;
    }
  }
  png.channels = channels;
  png.pixels = pixels;
  return png;
}

module.exports = { readPng };
