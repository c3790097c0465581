// The time of one Apply in Debian's chromium on a 12-megapixel photograph-like
// picture (4000 x 3000 PNG): the page's own measure (the module's work, the
// panes' pixels copied out and drawn), the median of RUNS Applies of each
// scheme, and the time to open the picture. Prints one line each:
//   4000x3000 4:2:0 apply=182ms
// Run by web/bench/run.sh, with the page built in build/web/page.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { png } from '../tests/pictures.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = join(here, '..', '..', 'build/web/page');
const runs = Number(process.env.RUNS ?? 9);
const width = 4000;
const height = 3000;

// Smooth gradients with a fine grain, like a photograph.
function photo() {
  const rgb = new Uint8Array(3 * width * height);
  let state = 2463534242;
  for (let y = 0, i = 0; y < height; y++)
    for (let x = 0; x < width; x++, i += 3) {
      state ^= state << 13;
      state >>>= 0;
      state ^= state >>> 17;
      state ^= state << 5;
      state >>>= 0;
      const grain = (state >>> 28) - 8;
      const clamp = (v) => Math.min(255, Math.max(0, v));
      rgb[i] = clamp((x >> 4) + grain);
      rgb[i + 1] = clamp((y >> 4) + grain);
      rgb[i + 2] = clamp(((x + y) >> 5) + grain);
    }
  return rgb;
}

const scratch = mkdtempSync(join(tmpdir(), 'ortavel-bench-'));
const file = join(scratch, 'photo.png');
writeFileSync(file, png(width, height, photo()));
const server = spawn(process.execPath, [join(here, '..', 'tools/serve.mjs'), pageDir, '0'], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const { value: address } = await createInterface({ input: server.stdout })[Symbol.asyncIterator]().next();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  await page.goto(address);
  await page.waitForSelector('body[data-opened="1"]', { state: 'attached' });
  const start = Date.now();
  await page.setInputFiles('#picture', file);
  await page.waitForSelector('body[data-opened="2"]', { state: 'attached', timeout: 120000 });
  console.log(`${width}x${height} open (read, decode, first Apply) ${Date.now() - start}ms`);
  const schemes = await page.evaluate(() => [...document.getElementById('sampling').options].map((o) => o.text));
  for (const scheme of schemes) {
    const times = [];
    for (let run = 0; run < runs; run++)
      times.push(
        await page.evaluate(async (text) => {
          const select = document.getElementById('sampling');
          select.selectedIndex = [...select.options].findIndex((o) => o.text === text);
          document.getElementById('apply').click();
          return Number(document.body.dataset.applyMs);
        }, scheme),
      );
    times.sort((a, b) => a - b);
    console.log(`${width}x${height} ${scheme} apply=${times[Math.floor(runs / 2)]}ms`);
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(scratch, { recursive: true, force: true });
}
