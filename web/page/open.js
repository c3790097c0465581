// Opening a picture file in the page: a bitmap through the core's own reader
// (as the desktop programs read it), any other picture, or a bitmap of a
// kind the core does not read, through the browser's decoders with the
// colours as stored. Gives { done, message }; a failure changes nothing.

import { CoreFailure } from './ortavel.js';

function hasTransparency(image) {
  for (let i = 3; i < image.data.length; i += 4) if (image.data[i] !== 255) return true;
  return false;
}

async function decodeInBrowser(core, file) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, {
      colorSpaceConversion: 'none',
      premultiplyAlpha: 'none',
      imageOrientation: 'from-image',
    });
  } catch {
    return null;
  }
  try {
    let transparent = false;
    const taken = core.takeRgba(bitmap.width, bitmap.height, () => {
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(bitmap, 0, 0);
      const image = context.getImageData(0, 0, bitmap.width, bitmap.height, { colorSpace: 'srgb' });
      transparent = hasTransparency(image);
      return image;
    });
    // A canvas holds colours with their alpha applied, so those of
    // transparent pixels come back changed (the desktop programs keep them).
    if (taken.done && transparent)
      taken.message = 'alpha dropped (the browser gives transparent pixels only what their alpha keeps of their colours, so those may differ from the stored ones).';
    return taken;
  } catch (error) {
    if (error instanceof CoreFailure) return { done: false, message: error.message };
    return {
      done: false,
      message: `its picture of ${bitmap.width} x ${bitmap.height} pixels is too large for the browser to hand over.`,
    };
  } finally {
    bitmap.close();
  }
}

export async function openPicture(core, file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let coreCause = '';
  if (bytes[0] === 0x42 && bytes[1] === 0x4d) {
    const read = core.readBitmap(bytes);
    if (!read.otherLayout) return read;
    coreCause = read.message;
  }
  const decoded = await decodeInBrowser(core, file);
  if (decoded !== null) return decoded;
  return {
    done: false,
    message: coreCause || 'it is not a picture that this browser can read, or the file ends before its picture does.',
  };
}
