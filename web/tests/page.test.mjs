// The page in Debian's chromium, driven by playwright-core, served from the
// build folder by the page's own loopback server. Pictures are set through
// #picture; every pixel of #compressed and #reconstructed is compared with
// what `ortavel-cli apply` writes for the same choice, and refused files
// leave the page working.
//
// Environment: ORTAVEL_CLI (the native ortavel-cli), ORTAVEL_PAGE_DIR (the
// built page), CHROMIUM (default /usr/bin/chromium).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { bitmap, noise, png, readBitmap } from './pictures.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const cli = process.env.ORTAVEL_CLI ?? join(root, 'build/default/cli/ortavel-cli');
const pageDir = process.env.ORTAVEL_PAGE_DIR ?? join(root, 'build/web/page');
// The BMP suite beside the project, as the core's corpus tests find it;
// where a checkout has none, the cases that read it are left out and say so.
const corpus = join(root, '..', 'shared/corpus/bmpsuite');
const scratch = mkdtempSync(join(tmpdir(), 'ortavel-page-'));

function fixture(name, bytes) {
  const path = join(scratch, name);
  writeFileSync(path, bytes);
  return path;
}

// The pictures of the table: the bundled one, an odd small bitmap, a PNG.
const pictures = {
  'fenwo.bmp': join(root, 'res/fenwo.bmp'),
  'odd-7x5.bmp': fixture('odd-7x5.bmp', bitmap(7, 5, noise(7, 5, 1))),
  'noise-37x23.png': fixture('noise-37x23.png', png(37, 23, noise(37, 23, 2))),
};

let server;
let browser;
let page;

async function startServer() {
  const child = spawn(process.execPath, [join(here, '..', 'tools/serve.mjs'), pageDir, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const { value: address } = await createInterface({ input: child.stdout })[Symbol.asyncIterator]().next();
  return { child, address };
}

const count = (name) => page.evaluate((n) => Number(document.body.dataset[n]), name);

async function waitCount(name, value) {
  await page.waitForSelector(`body[data-${name}="${value}"]`, { state: 'attached' });
}

async function open(path) {
  const opened = await count('opened');
  await page.setInputFiles('#picture', path);
  await waitCount('opened', opened + 1);
}

// Chooses by the texts of the options (the classic conversion unless
// another is given), then presses Apply.
async function apply(choice) {
  await page.evaluate((c) => {
    for (const [id, text] of Object.entries(c)) {
      const select = document.getElementById(id);
      select.selectedIndex = [...select.options].findIndex((o) => o.text === text);
    }
  }, { conversion: 'classic', ...choice });
  const applied = await count('applied');
  await page.click('#apply');
  await waitCount('applied', applied + 1);
}

async function message() {
  return page.evaluate(() => {
    const m = document.getElementById('message');
    return { text: m.textContent, kind: m.dataset.kind };
  });
}

// A canvas's pixels as top-down RGB bytes.
async function canvas(id) {
  const { width, height, base64 } = await page.evaluate((canvasId) => {
    const c = document.getElementById(canvasId);
    if (c.width === 0) return { width: 0, height: 0, base64: '' };
    const rgba = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array((rgba.length / 4) * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) rgb.set(rgba.subarray(i, i + 3), j);
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, base64: btoa(text) };
  }, id);
  return { width, height, rgb: new Uint8Array(Buffer.from(base64, 'base64')) };
}

// Whether this ortavel-cli takes --conversion (the classic conversion is
// its only one otherwise).
const cliConverts = execFileSync(cli, ['apply', '--help'], { encoding: 'utf8' }).includes('--conversion');

// `options`: the range, filter and siting words given, if any.
function cliApply(picture, component, sampling, conversion = 'classic', options = {}) {
  const compressed = join(scratch, 'cli-compressed.bmp');
  const reconstructed = join(scratch, 'cli-reconstructed.bmp');
  const converting = conversion === 'classic' ? [] : ['--conversion', conversion];
  for (const [option, word] of Object.entries(options)) converting.push(`--${option}`, word);
  execFileSync(cli, ['apply', picture, '--component', component, '--sampling', sampling, ...converting,
    '--compressed', compressed, '--reconstructed', reconstructed, '--quiet']);
  return { compressed: readBitmap(readFileSync(compressed)), reconstructed: readBitmap(readFileSync(reconstructed)) };
}

function assertSamePicture(got, want, what) {
  assert.deepEqual([got.width, got.height], [want.width, want.height], `${what}: size`);
  const at = got.rgb.findIndex((v, i) => v !== want.rgb[i]);
  if (at >= 0) {
    const pixel = Math.floor(at / 3);
    assert.fail(`${what}: pixel (${pixel % want.width}, ${Math.floor(pixel / want.width)}) channel ${at % 3} is ` +
      `${got.rgb[at]}, the command line's ${want.rgb[at]}`);
  }
}

async function assertMatchesCli(path, component, sampling, conversion = 'classic', options = {}) {
  const want = cliApply(path, component, sampling, conversion, options);
  const what = `${path} ${component} ${sampling} ${conversion} ${JSON.stringify(options)}`;
  assertSamePicture(await canvas('compressed'), want.compressed, `${what} #compressed`);
  assertSamePicture(await canvas('reconstructed'), want.reconstructed, `${what} #reconstructed`);
}

before(async () => {
  server = await startServer();
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    // Root cannot use chromium's sandbox; playwright then passes --no-sandbox.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  page = await browser.newPage();
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(server.address);
  await waitCount('opened', 1);
});

after(async () => {
  await browser?.close();
  server?.child.kill();
  rmSync(scratch, { recursive: true, force: true });
});

test('the page starts on the bundled picture and runs the SIMD kernels', async () => {
  assert.equal(await page.evaluate(() => document.body.dataset.kernels), 'simd128');
  assert.equal(await count('applied'), 1);
  const original = await canvas('original');
  assert.deepEqual([original.width, original.height], [332, 312]);
});

test('every pixel of #compressed and #reconstructed is the command line\'s', async () => {
  const offered = await page.evaluate(() => [...document.getElementById('conversion').options].map((o) => o.text));
  const conversions = cliConverts ? offered : ['classic'];
  for (const [name, path] of Object.entries(pictures)) {
    await open(path);
    assert.equal((await message()).kind, 'note', `${name} opens`);
    for (const conversion of conversions)
      for (const sampling of ['4:4:4', '4:2:0', '4:1:1'])
        for (const component of ['Y', 'Cb', 'Cr']) {
          await apply({ component, sampling, conversion });
          await assertMatchesCli(path, component, sampling, conversion);
        }
  }
});

test('a conversion\'s range, filter and siting give the command line\'s pixels', { skip: !cliConverts }, async () => {
  const cases = [
    { conversion: 'bt709', options: { range: 'full', filter: 'box' } },
    { conversion: 'bt2020', options: { siting: 'top-left' } },
    { conversion: 'bt601', options: { range: 'full', filter: 'triangle', siting: 'centre' } },
  ];
  for (const path of [pictures['odd-7x5.bmp'], pictures['noise-37x23.png']]) {
    await open(path);
    for (const { conversion, options } of cases)
      for (const sampling of ['4:2:0', '4:1:1']) {
        // The page gives its defaults for the options not named.
        await page.evaluate(() => {
          for (const id of ['range', 'filter', 'siting']) document.getElementById(id).selectedIndex = 0;
        });
        await apply({ component: 'Cr', sampling, conversion, ...options });
        await assertMatchesCli(path, 'Cr', sampling, conversion, options);
      }
  }
});

test('the difference pane is the command line\'s difference picture, and Original Image the original', async () => {
  const path = pictures['fenwo.bmp'];
  await open(path);
  await page.evaluate(() => {
    document.getElementById('fourth').value = 'difference';
    document.getElementById('gain').value = '8';
  });
  // The classic conversion, whichever an earlier test left chosen.
  await apply({ component: 'Cr', sampling: '4:1:0', conversion: 'classic' });
  const difference = join(scratch, 'cli-difference.bmp');
  execFileSync(cli, ['apply', path, '--sampling', '4:1:0', '--difference', difference, '--gain', '8', '--quiet']);
  assertSamePicture(await canvas('comparison'), readBitmap(readFileSync(difference)), 'difference x 8');
  await page.evaluate(() => {
    document.getElementById('fourth').value = 'original';
  });
  await apply({ component: 'Cr', sampling: '4:1:0', conversion: 'classic' });
  assertSamePicture(await canvas('comparison'), await canvas('original'), 'the lower Original Image');
  assertSamePicture(await canvas('original'), readBitmap(readFileSync(path)), 'the original');
});

test('every conversion but the classic one keeps the chroma of grey neutral, with its options', async () => {
  const greys = new Uint8Array(3 * 64 * 4).map((_, i) => Math.floor(i / 3) % 256);
  await open(fixture('greys.bmp', bitmap(64, 4, greys)));
  const offered = await page.evaluate(() => [...document.getElementById('conversion').options].map((o) => o.text));
  assert.ok(offered.length > 1 || offered[0] === 'classic');
  const optionsShown = () =>
    page.evaluate(() => ['range', 'filter', 'siting'].map((id) => !document.getElementById(id).parentElement.hidden));
  for (const conversion of offered.filter((c) => c !== 'classic'))
    for (const options of [{}, { range: 'full', filter: 'box' }]) {
      await apply({ component: 'Cb', sampling: '4:2:0', conversion, ...options });
      const shown = await optionsShown();
      if (options.range !== undefined && !shown[0]) continue; // this conversion takes no options
      for (const component of ['Cb', 'Cr']) {
        await apply({ component, sampling: '4:2:0', conversion, ...options });
        const plane = await canvas('compressed');
        assert.ok(plane.width > 0, `${conversion} ${component}`);
        assert.ok(plane.rgb.every((v) => v === 128), `${conversion} ${JSON.stringify(options)} ${component} is 128`);
      }
    }
  await apply({ component: 'Cb', sampling: '4:2:0', conversion: 'classic' });
  assert.deepEqual(await optionsShown(), [false, false, false], 'the classic conversion takes no options');
});

test('refused files leave the picture, and a small one after a large one works', async (t) => {
  await open(pictures['noise-37x23.png']);
  const badBitCount = join(corpus, 'b/badbitcount.bmp');
  const fromCorpus = existsSync(badBitCount)
    ? [{ name: 'badbitcount.bmp', bytes: readFileSync(badBitCount), says: 'Cannot open' }]
    : [];
  if (fromCorpus.length === 0) t.diagnostic(`no corpus at ${corpus}: its bad bitmap is left out`);
  const cases = [
    { name: 'notes.txt', bytes: Buffer.from('not a picture\n'), says: 'not a picture that this browser can read' },
    ...fromCorpus,
    // The header alone: the memory an Apply would need is refused first.
    { name: 'huge.bmp', bytes: bitmap(30000, 20000, new Uint8Array(0), 0), says: 'a web page can have' },
    { name: 'cut.png', bytes: png(64, 64, noise(64, 64, 3)).subarray(0, 120), says: 'Cannot open' },
    { name: 'empty.png', bytes: Buffer.alloc(0), says: 'Cannot open' },
  ];
  for (const c of cases) {
    await open(fixture(c.name, c.bytes));
    const shown = await message();
    assert.equal(shown.kind, 'error', c.name);
    assert.match(shown.text, new RegExp(`^Cannot open "${c.name.replace('.', '\\.')}": `), c.name);
    assert.ok(shown.text.includes(c.says), `${c.name}: ${shown.text}`);
    const original = await canvas('original');
    assert.deepEqual([original.width, original.height], [37, 23], `${c.name} keeps the picture`);
  }
  await open(pictures['odd-7x5.bmp']);
  await apply({ component: 'Cr', sampling: '4:2:0' });
  await assertMatchesCli(pictures['odd-7x5.bmp'], 'Cr', '4:2:0');
});

test('a large picture grows the memory, and the next ones still read fresh views of it', async () => {
  const large = fixture('large.png', png(2400, 1600, noise(2400, 1600, 4)));
  await open(large);
  assert.equal((await message()).kind, 'note');
  await apply({ component: 'Cb', sampling: '4:1:1' });
  await assertMatchesCli(large, 'Cb', '4:1:1');
  await open(pictures['odd-7x5.bmp']);
  await apply({ component: 'Y', sampling: '4:4:4' });
  await assertMatchesCli(pictures['odd-7x5.bmp'], 'Y', '4:4:4');
});

test('a picture with transparent pixels opens with a note that alpha was dropped', async () => {
  const rgba = noise(8, 8, 6);
  const pixels = new Uint8Array(4 * 64).map((_, i) => (i % 4 === 3 ? (i < 128 ? 255 : 0) : rgba[i]));
  await open(fixture('alpha.png', png(8, 8, pixels, 4)));
  const shown = await message();
  assert.equal(shown.kind, 'note');
  assert.ok(shown.text.startsWith('alpha.png: alpha dropped'), shown.text);
});

test('a bitmap cut short shows its missing rows black and says so', async () => {
  // 10 rows announced, the bottom 4 stored.
  await open(fixture('short.bmp', bitmap(20, 10, noise(20, 10, 5), 4)));
  const shown = await message();
  assert.equal(shown.kind, 'note');
  assert.ok(shown.text.includes('6 of its 10 rows are missing'), shown.text);
  const original = await canvas('original');
  assert.deepEqual([original.width, original.height], [20, 10]);
  assert.ok(original.rgb.subarray(0, 6 * 20 * 3).every((v) => v === 0), 'the missing top rows are black');
  assert.ok(original.rgb.subarray(6 * 20 * 3).some((v) => v !== 0), 'the stored rows are kept');
});
