// The screenshot as the window's Print Screen writes it: an 8-bit indexed PNG with the DAC's
// colours, 320x200 with a pHYs chunk of 6:5 pixels a unit (viewers that honour it show 4:3), or
// 1600x1200 with each pixel a block 5 wide and 6 tall, which every viewer shows at 4:3.
import { Width, Height } from './picture_layout.js';

export const Sizes = {
  '320x200': { blockWidth: 1, blockHeight: 1 },
  '1600x1200': { blockWidth: 5, blockHeight: 6 },
};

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

// The filtered rows (filter byte 0, then the indices), each pixel widened into its block.
function rowsOf(pixels, blockWidth, blockHeight) {
  const rowBytes = Width * blockWidth + 1;
  const rows = new Uint8Array(rowBytes * Height * blockHeight);
  for (let y = 0; y < Height; ++y) {
    const row = new Uint8Array(rowBytes);
    for (let x = 0; x < Width; ++x) {
      row.fill(pixels[y * Width + x], 1 + x * blockWidth, 1 + (x + 1) * blockWidth);
    }
    for (let k = 0; k < blockHeight; ++k) {
      rows.set(row, (y * blockHeight + k) * rowBytes);
    }
  }
  return rows;
}

// pixels: 64,000 palette indices; palette: 768 bytes of 8-bit colour.
export async function encodePng(pixels, palette, size) {
  const { blockWidth, blockHeight } = Sizes[size];
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, Width * blockWidth);
  view.setUint32(4, Height * blockHeight);
  header.set([8, 3, 0, 0, 0], 8);
  const chunks = [chunk('IHDR', header), chunk('PLTE', palette)];
  if (blockWidth === 1) {
    const aspect = new Uint8Array(9);
    new DataView(aspect.buffer).setUint32(0, 6);
    new DataView(aspect.buffer).setUint32(4, 5);
    chunks.push(chunk('pHYs', aspect));
  }
  const zlib = new Blob([rowsOf(pixels, blockWidth, blockHeight)]).stream()
    .pipeThrough(new CompressionStream('deflate'));
  chunks.push(chunk('IDAT', new Uint8Array(await new Response(zlib).arrayBuffer())));
  chunks.push(chunk('IEND', new Uint8Array(0)));
  return new Blob([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), ...chunks],
    { type: 'image/png' });
}
