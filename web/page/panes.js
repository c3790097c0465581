// The four picture panes: each canvas holds one canvas pixel per picture
// pixel and is enlarged by CSS only (the zoom). The panes move together,
// the compressed one by its own plane's scale, when any of them is dragged
// or scrolled (arrow keys, once it has the focus; Home for the top left), and
// the pixel under the pointer is read out below them.

export class Panes {
  #canvases; // name -> canvas
  #zoom = 1;
  #syncing = false;
  #probe;
  #describe; // (name, x, y, rgbOf) -> text

  constructor(canvases, probe, describe) {
    this.#canvases = canvases;
    this.#probe = probe;
    this.#describe = describe;
    for (const [name, canvas] of Object.entries(canvases)) this.#wire(name, canvas);
  }

  #context(name) {
    return this.#canvases[name].getContext('2d', { willReadFrequently: true });
  }

  // Draws an ImageData into a pane (copying it); null empties the pane.
  show(name, image) {
    const canvas = this.#canvases[name];
    canvas.width = image === null ? 0 : image.width;
    canvas.height = image === null ? 0 : image.height;
    if (image !== null) this.#context(name).putImageData(image, 0, 0);
    this.#size(canvas);
  }

  // Makes a pane show what another one does.
  copy(name, from) {
    const canvas = this.#canvases[name];
    const source = this.#canvases[from];
    canvas.width = source.width;
    canvas.height = source.height;
    if (source.width > 0) this.#context(name).drawImage(source, 0, 0);
    this.#size(canvas);
  }

  isEmpty(name) {
    return this.#canvases[name].width === 0;
  }

  // The R, G, B values of pixel (x, y) of a pane, or null outside it.
  rgbAt(name, x, y) {
    const canvas = this.#canvases[name];
    if (x >= canvas.width || y >= canvas.height) return null;
    return [...this.#context(name).getImageData(x, y, 1, 1).data.subarray(0, 3)];
  }

  setZoom(zoom) {
    this.#zoom = zoom;
    for (const canvas of Object.values(this.#canvases)) this.#size(canvas);
  }

  #size(canvas) {
    canvas.style.width = `${canvas.width * this.#zoom}px`;
    canvas.style.height = `${canvas.height * this.#zoom}px`;
  }

  // Moves the other panes to the same place of the picture.
  #follow(from) {
    if (this.#syncing) return;
    this.#syncing = true;
    const view = from.parentElement;
    const fx = from.width > 0 ? view.scrollLeft / from.width : 0;
    const fy = from.height > 0 ? view.scrollTop / from.height : 0;
    for (const canvas of Object.values(this.#canvases)) {
      if (canvas === from) continue;
      canvas.parentElement.scrollLeft = fx * canvas.width;
      canvas.parentElement.scrollTop = fy * canvas.height;
    }
    // Scroll events of the panes moved here come later; they are let through
    // once these have been seen.
    requestAnimationFrame(() => {
      this.#syncing = false;
    });
  }

  #wire(name, canvas) {
    const view = canvas.parentElement;
    view.addEventListener('scroll', () => this.#follow(canvas));
    view.addEventListener('keydown', (event) => {
      if (event.key !== 'Home') return;
      view.scrollTo(0, 0);
      event.preventDefault();
    });
    let drag = null;
    view.addEventListener('pointerdown', (event) => {
      drag = { x: event.clientX, y: event.clientY };
      view.setPointerCapture(event.pointerId);
      view.classList.add('dragging');
    });
    view.addEventListener('pointermove', (event) => {
      if (drag !== null) {
        view.scrollBy(drag.x - event.clientX, drag.y - event.clientY);
        drag = { x: event.clientX, y: event.clientY };
      }
      this.#read(name, canvas, event);
    });
    const stop = () => {
      drag = null;
      view.classList.remove('dragging');
    };
    view.addEventListener('pointerup', stop);
    view.addEventListener('pointercancel', stop);
  }

  #read(name, canvas, event) {
    const box = canvas.getBoundingClientRect();
    if (canvas.width === 0 || box.width === 0) return;
    const x = Math.floor(((event.clientX - box.left) * canvas.width) / box.width);
    const y = Math.floor(((event.clientY - box.top) * canvas.height) / box.height);
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    this.#probe.textContent = this.#describe(name, x, y, (pane) => this.rgbAt(pane, x, y));
  }
}
