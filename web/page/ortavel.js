// The imaging core in the page: the WebAssembly module (ortavel.wasm, built
// from the same sources as the desktop programs) behind a small interface.
//
// A module whose C++ libraries cannot unwind stops (traps) on a failure that
// the core's own checks did not foresee. Such a module is replaced by a fresh
// instance, which is given the last picture again, and the call reports the
// failure; the page keeps working.
import { FOLDER, ModuleExit, WasiHost } from './wasi.js';

const DONE = 0;
const OTHER_LAYOUT = 2;
export const PANES = ['original', 'compressed', 'reconstructed', 'difference'];
const LISTS = { components: 0, schemes: 1, conversions: 2, ranges: 3, filters: 4, sitings: 5 };
const FILE_NAME = 'picture.bmp';

export class CoreFailure extends Error {}

export class OrtavelCore {
  #module;
  #host = new WasiHost();
  #exports = null;
  #lastPicture = null; // how to give a fresh instance the picture again

  constructor(module) {
    this.#module = module;
    this.#start();
  }

  // Compiles the module from a URL (the page) or from its bytes (node).
  // A server that does not call the module application/wasm gets it
  // compiled from its bytes instead of as it streams in.
  static async load(source) {
    if (!(source instanceof URL || typeof source === 'string'))
      return new OrtavelCore(await WebAssembly.compile(source));
    const response = await fetch(source);
    if (!response.ok) throw new Error(`${source} could not be loaded (${response.status}).`);
    const streamed = response.headers.get('Content-Type') === 'application/wasm';
    const module = streamed
      ? await WebAssembly.compileStreaming(response)
      : await WebAssembly.compile(await response.arrayBuffer());
    return new OrtavelCore(module);
  }

  #start() {
    const instance = new WebAssembly.Instance(this.#module, this.#host.imports());
    this.#host.bind(instance.exports.memory);
    instance.exports._initialize();
    this.#exports = instance.exports;
  }

  // Runs body(exports); a module that stops is replaced and given the last
  // picture again, and the call fails with `why`.
  #call(why, body) {
    try {
      return body(this.#exports);
    } catch (error) {
      if (!(error instanceof WebAssembly.RuntimeError || error instanceof ModuleExit)) throw error;
      this.#start();
      if (this.#lastPicture !== null) this.#lastPicture();
      throw new CoreFailure(why);
    }
  }

  #string(ptr) {
    if (ptr === 0) return null;
    const bytes = new Uint8Array(this.#exports.memory.buffer);
    let end = ptr;
    while (bytes[end] !== 0) end++;
    return new TextDecoder().decode(bytes.subarray(ptr, end));
  }

  #message() {
    return this.#string(this.#exports.ow_message());
  }

  // A NUL-terminated UTF-8 copy of a string in the module's memory, freed by
  // free() afterwards.
  #withString(text, body) {
    const bytes = new TextEncoder().encode(text);
    const ptr = this.#exports.ow_alloc(bytes.length + 1);
    if (ptr === 0) throw new CoreFailure('There is not enough memory left in the page.');
    try {
      const view = new Uint8Array(this.#exports.memory.buffer, ptr, bytes.length + 1);
      view.set(bytes);
      view[bytes.length] = 0;
      return body(ptr);
    } finally {
      this.#exports.ow_free(ptr);
    }
  }

  // The names of one of the core's lists: 'components', 'schemes',
  // 'conversions', or the words of the conversions' options: 'ranges',
  // 'filters', 'sitings' (each list's default first).
  names(list) {
    const names = [];
    for (let i = 0; ; i++) {
      const name = this.#string(this.#exports.ow_name(LISTS[list], i));
      if (name === null) return names;
      names.push(name);
    }
  }

  // Whether the conversion of that index takes a range, filter and siting.
  takesOptions(conversion) {
    return this.#exports.ow_conversion_takes_options(conversion) !== 0;
  }

  // The kernel path the core runs ("simd128" in a browser with SIMD).
  kernelPath() {
    return this.#string(this.#exports.ow_kernel_path());
  }

  // A bitmap file through the core's reader: { done, otherLayout, message }.
  // done replaces the picture (the message then notes missing rows, if any).
  readBitmap(bytes) {
    const read = () => {
      this.#host.setFile(FILE_NAME, bytes);
      try {
        return this.#withString(`${FOLDER}/${FILE_NAME}`, (path) => this.#exports.ow_read_bitmap(path));
      } finally {
        this.#host.setFile(null);
      }
    };
    const status = this.#call('Reading the picture ran out of memory.', read);
    const result = { done: status === DONE, otherLayout: status === OTHER_LAYOUT, message: this.#message() };
    if (result.done) this.#lastPicture = read;
    return result;
  }

  // A picture the browser decoded, of width x height: the module's buffer
  // for it is asked for first, then decode() gives its pixels (an ImageData)
  // to copy in. Gives { done, message }.
  takeRgba(width, height, decode) {
    let image = null;
    const take = () => {
      const ptr = this.#exports.ow_rgba_buffer(width, height);
      if (ptr === 0) return false;
      try {
        image ??= decode();
      } catch (error) {
        this.#exports.ow_free(ptr);
        throw error;
      }
      new Uint8Array(this.#exports.memory.buffer, ptr, image.data.length).set(image.data);
      this.#exports.ow_take_rgba(ptr, width, height);
      return true;
    };
    const done = this.#call('Taking the picture ran out of memory.', take);
    if (done) this.#lastPicture = take;
    return { done, message: this.#message() };
  }

  // One Apply, with indices into the lists of names() (-1 for an option
  // not given) and a gain for the difference pane (0: none). Gives { done, message } and hands draw() an
  // ImageData (or null) for each of PANES, in the module's memory: they are
  // freed when draw returns, so it copies what it keeps (into canvases).
  apply({ component, scheme, conversion, range = -1, filter = -1, siting = -1, gain }, draw) {
    return this.#call('The Apply ran out of memory.', (x) => {
      const status = x.ow_apply(component, scheme, conversion, range, filter, siting, gain);
      const result = { done: status === DONE, message: this.#message() };
      try {
        if (result.done) draw(this.#panes());
      } finally {
        x.ow_release_panes();
      }
      return result;
    });
  }

  // Hands draw() the original pane of the picture just read, as apply does.
  drawOriginal(draw) {
    this.#call('Drawing the picture ran out of memory.', (x) => {
      try {
        draw(this.#panes()[0]);
      } finally {
        x.ow_release_panes();
      }
    });
  }

  // Views of the panes' pixels, made after the call that made them: the
  // memory may have grown, and moved, during it.
  #panes() {
    const x = this.#exports;
    return PANES.map((_, i) => {
      const ptr = x.ow_pane_pixels(i);
      const width = x.ow_pane_width(i);
      const height = x.ow_pane_height(i);
      if (ptr === 0 || width <= 0 || height <= 0) return null;
      return new ImageData(new Uint8ClampedArray(x.memory.buffer, ptr, 4 * width * height), width, height);
    });
  }
}
