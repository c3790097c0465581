// The page: its choices, fed from the core's own lists; opening the bundled
// picture at the start and any picture chosen or dropped; applying at once
// when a choice changes; and the messages. The body's data-state
// ("loading", "ready", "busy", "failed") and its counts of finished opens
// and Applies (data-opened, data-applied) tell a test what has happened.
import { CoreFailure, OrtavelCore } from './ortavel.js';
import { openPicture } from './open.js';
import { Panes } from './panes.js';

const $ = (id) => document.getElementById(id);
const body = document.body;
let core = null;
let pictureName = '';

function say(text, kind = 'note') {
  $('message').textContent = text;
  $('message').dataset.kind = kind;
}

function count(name) {
  body.dataset[name] = String(Number(body.dataset[name]) + 1);
}

function fill(select, names, chosen) {
  select.replaceChildren(...names.map((name, i) => new Option(name, String(i), false, name === chosen)));
}

function selectedName(id) {
  const select = $(id);
  return select.options[select.selectedIndex].text;
}

function gain() {
  const value = Math.round(Number($('gain').value));
  return Number.isFinite(value) ? Math.min(255, Math.max(1, value)) : 4;
}

function describePixel(name, x, y, rgbOf) {
  const rgb = (v) => `R ${v[0]}, G ${v[1]}, B ${v[2]}`;
  if (name === 'compressed') return `${selectedName('component')} sample (${x}, ${y}): ${rgbOf('compressed')[0]}`;
  const original = rgbOf('original');
  if (name === 'reconstructed') {
    const rebuilt = rgbOf('reconstructed');
    const difference = rebuilt.map((v, i) => v - original[i]);
    return `Re-Constructed (${x}, ${y}): ${rgb(rebuilt)}; original ${rgb(original)}; difference ${difference.join(', ')}`;
  }
  if (name === 'comparison' && $('fourth').value === 'difference')
    return `Difference x ${gain()} (${x}, ${y}): ${rgb(rgbOf('comparison'))}`;
  return `Original (${x}, ${y}): ${rgb(original)}`;
}

const panes = new Panes(
  { original: $('original'), compressed: $('compressed'), comparison: $('comparison'), reconstructed: $('reconstructed') },
  $('probe'),
  describePixel,
);

// The range, filter and siting apply only to the conversions that take
// them, and the siting only to the triangle filter; the others are offered
// but not given.
function showOptions() {
  const takes = core.takesOptions($('conversion').selectedIndex);
  for (const id of ['range', 'filter', 'siting']) {
    $(id).disabled = !takes || (id === 'siting' && selectedName('filter') !== 'triangle');
    $(id).parentElement.hidden = !takes;
  }
}

// "bt709 (full range, box filter)", as the choices stand.
function conversionText() {
  const words = ['range', 'filter', 'siting'].filter((id) => !$(id).disabled).map((id) => `${selectedName(id)} ${id}`);
  return words.length === 0 ? selectedName('conversion') : `${selectedName('conversion')} (${words.join(', ')})`;
}

function apply() {
  if (panes.isEmpty('original')) return;
  showOptions();
  const start = performance.now();
  const difference = $('fourth').value === 'difference';
  const option = (id) => ($(id).disabled ? -1 : $(id).selectedIndex);
  const choice = {
    component: $('component').selectedIndex,
    scheme: $('sampling').selectedIndex,
    conversion: $('conversion').selectedIndex,
    range: option('range'),
    filter: option('filter'),
    siting: option('siting'),
    gain: difference ? gain() : 0,
  };
  let result;
  try {
    result = core.apply(choice, ([, compressed, reconstructed, diff]) => {
      panes.show('compressed', compressed);
      panes.show('reconstructed', reconstructed);
      if (difference) panes.show('comparison', diff);
      else panes.copy('comparison', 'original');
    });
  } catch (error) {
    if (!(error instanceof CoreFailure)) throw error;
    result = { done: false, message: error.message };
  }
  if (!result.done) {
    // Nothing of an earlier Apply stays beside the picture it no longer shows.
    for (const pane of ['compressed', 'reconstructed', 'comparison']) panes.show(pane, null);
    say(result.message, 'error');
    count('applied');
    return;
  }
  $('comparison-caption').textContent = difference ? `Difference x ${gain()}` : 'Original Image';
  $('compressed-caption').textContent = `Compressed Image (${selectedName('component')})`;
  $('used-sampling').value = `${selectedName('sampling')}, ${conversionText()}`;
  const ms = Math.round(performance.now() - start);
  body.dataset.applyMs = String(ms);
  say(
    result.message ||
      `${pictureName}: ${selectedName('component')} at ${selectedName('sampling')}, ` +
        `${conversionText()} conversion, applied in ${ms} ms.`,
  );
  count('applied');
}

async function open(file) {
  body.dataset.state = 'busy';
  let result;
  try {
    result = await openPicture(core, file);
  } catch (error) {
    if (!(error instanceof CoreFailure)) throw error;
    result = { done: false, message: error.message };
  }
  if (result.done) {
    pictureName = file.name;
    document.title = `${file.name} - Ortavel`;
    core.drawOriginal((image) => panes.show('original', image));
    apply();
    if (result.message) say(`${file.name}: ${result.message}`);
  } else {
    say(`Cannot open "${file.name}": ${result.message}`, 'error');
  }
  body.dataset.state = 'ready';
  count('opened');
}

function wire() {
  $('controls').addEventListener('submit', (event) => {
    event.preventDefault();
    apply();
  });
  for (const id of ['conversion', 'filter']) $(id).addEventListener('change', showOptions);
  for (const id of ['component', 'sampling', 'conversion', 'range', 'filter', 'siting', 'fourth', 'gain'])
    $(id).addEventListener('change', apply);
  $('zoom').addEventListener('change', () => panes.setZoom(Number($('zoom').value)));
  $('picture').addEventListener('change', () => {
    const [file] = $('picture').files;
    // Cleared, so that choosing the same file again opens it again.
    $('picture').value = '';
    if (file) open(file);
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => body.classList.remove('dropping'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    body.classList.remove('dropping');
    if (event.dataTransfer.files.length > 0) open(event.dataTransfer.files[0]);
  });
}

async function start() {
  try {
    core = await OrtavelCore.load(new URL('ortavel.wasm', import.meta.url));
  } catch (error) {
    say(`This browser cannot run the page's imaging core (it needs WebAssembly with SIMD): ${error.message}`, 'error');
    body.dataset.state = 'failed';
    return;
  }
  fill($('component'), core.names('components'), 'Y');
  fill($('sampling'), core.names('schemes'), '4:2:0');
  fill($('conversion'), core.names('conversions'), 'classic');
  for (const [id, list] of [['range', 'ranges'], ['filter', 'filters'], ['siting', 'sitings']]) {
    const words = core.names(list);
    fill($(id), words, words[0]);
  }
  showOptions();
  wire();
  body.dataset.kernels = core.kernelPath();
  body.dataset.state = 'ready';
  const response = await fetch(new URL('fenwo.bmp', import.meta.url));
  if (response.ok) await open(new File([await response.blob()], 'fenwo.bmp'));
}

start();
