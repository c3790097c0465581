// Small picture files for the page's tests, made and read here: 24-bit
// bitmaps (written bottom-up, padded rows) and 8-bit RGB PNGs, from and to
// top-down RGB bytes.
import { deflateSync } from 'node:zlib';

// Top-down RGB bytes of a picture whose every byte comes from a simple hash
// of its index, over a gradient, so that neighbours differ in every channel.
export function noise(width, height, seed) {
  const rgb = new Uint8Array(3 * width * height);
  let state = (seed * 2654435761 + 1) >>> 0;
  for (let i = 0; i < rgb.length; i++) {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    rgb[i] = ((state >>> 24) + i) & 0xff;
  }
  return rgb;
}

// The header fields of a 24-bit bitmap; `rows` of its height are stored
// (fewer make a file cut short).
export function bitmap(width, height, rgb, rows = height) {
  const stride = Math.ceil((3 * width) / 4) * 4;
  const file = Buffer.alloc(54 + stride * rows);
  file.write('BM', 0, 'latin1');
  file.writeUInt32LE(54 + stride * height, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(24, 28);
  file.writeUInt32LE(stride * height, 34);
  for (let row = 0; row < rows; row++) {
    const y = height - 1 - row; // bottom-up
    for (let x = 0; x < width; x++) {
      const at = 54 + row * stride + 3 * x;
      const i = 3 * (y * width + x);
      file[at] = rgb[i + 2];
      file[at + 1] = rgb[i + 1];
      file[at + 2] = rgb[i];
    }
  }
  return file;
}

// The top-down RGB bytes of a 24-bit bitmap file (bottom-up or top-down).
export function readBitmap(file) {
  const offset = file.readUInt32LE(10);
  const width = file.readInt32LE(18);
  const stored = file.readInt32LE(22);
  const height = Math.abs(stored);
  if (file.readUInt16LE(28) !== 24) throw new Error('not a 24-bit bitmap');
  const stride = Math.ceil((3 * width) / 4) * 4;
  const rgb = new Uint8Array(3 * width * height);
  for (let y = 0; y < height; y++) {
    const row = offset + (stored > 0 ? height - 1 - y : y) * stride;
    for (let x = 0; x < width; x++) {
      const i = 3 * (y * width + x);
      rgb[i] = file[row + 3 * x + 2];
      rgb[i + 1] = file[row + 3 * x + 1];
      rgb[i + 2] = file[row + 3 * x];
    }
  }
  return { width, height, rgb };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit PNG of top-down RGB bytes (or RGBA, with channels 4), with no
// colour space chunks.
export function png(width, height, pixels, channels = 3) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = channels === 4 ? 6 : 2; // RGBA or RGB
  const row = channels * width;
  const raw = Buffer.alloc((row + 1) * height);
  for (let y = 0; y < height; y++) Buffer.from(pixels.buffer, pixels.byteOffset + row * y, row).copy(raw, y * (row + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
