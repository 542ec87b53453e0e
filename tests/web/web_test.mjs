// The web page in a real browser (Debian's Chromium, headless), against the
// native build of the same checkout:
//  1. the golden key script, in fast mode, gives the native build's frame
//     hashes, frame for frame, and its exit status; so do a run cut short by
//     its time limit and a bad key script (refused before the run);
//  2. a hostile NFO dropped on the page, before the first run and during
//     it (which cuts that run short), is what the next run shows, and that
//     run ends as the native program ends with the same file;
//  3. F12 saves the picture on the page as a PNG at the frame's own size,
//     pixel for pixel the native program's frame of the same moment.
//
//   node tests/web/web_test.mjs --site build-web/site --native build/vellumar
//        --source . [--deps build-web/web-test-deps] [--chromium PATH]
//
// The page is served from 127.0.0.1 by a small static server in this script.
// Chromium: $VELLUMAR_CHROMIUM, else `chromium` on PATH.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  if (i >= 0 && i + 1 < process.argv.length) return process.argv[i + 1];
  if (fallback !== undefined) return fallback;
  console.error(`web_test: --${name} is needed`);
  process.exit(2);
}
const site = path.resolve(option('site'));
const native = path.resolve(option('native'));
const source = path.resolve(option('source'));
const deps = path.resolve(option('deps', path.join(path.dirname(site), 'web-test-deps')));
const require = createRequire(path.join(deps, 'node_modules', 'index.js'));
const { chromium } = require('playwright-core');

function findChromium() {
  const given = process.env.VELLUMAR_CHROMIUM || option('chromium', '');
  if (given) return given;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch { /* not here */ }
    }
  }
  console.error('web_test: no chromium on PATH (set VELLUMAR_CHROMIUM)');
  process.exit(2);
}

// The golden key script, as the golden run's expected file records its command.
function goldenArgs() {
  const first = fs.readFileSync(path.join(source, 'tests', 'golden', 'expected.txt'), 'utf8')
    .split('\n')[0];
  const keys = /--keys (\S+)/.exec(first);
  const limit = /--time-limit (\S+)/.exec(first);
  if (!keys || !limit) throw new Error(`no golden command in tests/golden/expected.txt: ${first}`);
  return { keys: keys[1], timeLimit: limit[1] };
}

// A hostile NFO, the same for a given seed: long lines, control bytes, ESC
// sequences, bare LFs and CRs, NULs, high bytes, enough lines for several
// chunks, and a 1Ah near the end that ends the text early.
function hostileNfo(seed) {
  let s = seed >>> 0;
  const rand = () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s;
  };
  const parts = [];
  for (let line = 0; line < 700; ++line) {
    const kind = rand() % 8;
    let bytes;
    if (kind === 0) {
      bytes = Array.from({ length: 300 + (rand() % 400) }, () => 0x20 + (rand() % 95));
    } else if (kind === 1) {
      bytes = [0x1b, 0x5b, 0x33, 0x31, 0x6d, 0x41, 0x09, 0x42, 0x00, 0x07, 0x08];
    } else if (kind === 2) {
      bytes = Array.from({ length: rand() % 90 }, () => 0x80 + (rand() % 128));
    } else if (kind === 3) {
      bytes = [0x0a, 0x0a, 0x41, 0x0a, 0x0d, 0x0d];
    } else {
      bytes = Array.from({ length: rand() % 100 }, () => rand() % 256)
        .filter((b) => b !== 0x1a && b !== 0x0d);
    }
    parts.push(...bytes, 0x0d, ...(rand() % 2 ? [0x0a] : []));
  }
  parts.push(0x1a, ...Buffer.from('after the end of the text\r\n'));
  return Buffer.from(parts);
}

// The native program in a folder of its own with `nfo` as its NFO.
function runNative(nfo, keys, timeLimit) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumar-web-native-'));
  try {
    fs.writeFileSync(path.join(dir, 'VELLUMAR.NFO'), nfo);
    const hashes = path.join(dir, 'hashes.txt');
    const r = spawnSync(native, ['--headless', '--keys', keys, '--time-limit', timeLimit,
                                 '--frame-hashes', hashes],
                        { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'], timeout: 300000 });
    if (r.error) throw r.error;
    // A command line refused before the run writes no hashes.
    const written = fs.existsSync(hashes) ? fs.readFileSync(hashes, 'utf8') : '';
    return { status: r.status, hashes: written, refused: r.status === 2 };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The last frame the native program displays in a run cut short at
// `timeLimit`, as the PNG it writes.
function nativeLastFrame(nfo, timeLimit) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumar-web-frame-'));
  try {
    fs.writeFileSync(path.join(dir, 'VELLUMAR.NFO'), nfo);
    const r = spawnSync(native, ['--headless', '--time-limit', timeLimit, '--frames', 'frames'],
                        { cwd: dir, stdio: 'ignore', timeout: 300000 });
    if (r.error) throw r.error;
    const frames = fs.readdirSync(path.join(dir, 'frames')).sort();
    return fs.readFileSync(path.join(dir, 'frames', frames[frames.length - 1]));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function serve(root) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = path.join(root, rel || 'index.html');
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

function compare(what, browser, nativeRun) {
  const a = browser.hashes.split('\n').filter(Boolean);
  const b = nativeRun.hashes.split('\n').filter(Boolean);
  const failures = [];
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) {
    if (a[i] !== b[i]) {
      failures.push(`first different frame: browser "${a[i]}", native "${b[i]}"`);
      break;
    }
  }
  if (a.length !== b.length) failures.push(`${a.length} frames in the browser, ${b.length} native`);
  if (browser.status !== nativeRun.status)
    failures.push(`exit status ${browser.status} in the browser, ${nativeRun.status} native`);
  if (b.length === 0 && !nativeRun.refused) failures.push('the native run displayed no frames');
  console.log(`${failures.length ? 'FAIL' : 'ok'}: ${what}: ${a.length} frames, exit ${browser.status}` +
              ` (native ${b.length} frames, exit ${nativeRun.status})`);
  for (const f of failures) console.log(`  ${f}`);
  return failures.length === 0;
}

async function main() {
  const golden = goldenArgs();
  const seed = Number(process.env.VELLUMAR_WEB_SEED || 1999);
  console.log(`web_test: golden keys ${golden.keys}, time limit ${golden.timeLimit}; hostile NFO seed ${seed}`);
  const sample = fs.readFileSync(path.join(site, 'vellumar.nfo'));
  const hostile = hostileNfo(seed);

  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}/index.html`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumar-web-chromium-'));
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: !asRoot,  // --no-sandbox only as root
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  let ok = true;
  try {
    const query = (keys = golden.keys, timeLimit = golden.timeLimit) =>
      `${base}?fast=1&frame-hashes=1&keys=${encodeURIComponent(keys)}` +
      `&time-limit=${encodeURIComponent(timeLimit)}`;
    const finished = async (page, check) => {
      await page.waitForFunction(check, null, { timeout: 240000, polling: 100 });
      const title = await page.title();
      const m = /^vellumar: exit (\d+)$/.exec(title);
      return {
        status: m ? Number(m[1]) : `no exit status in the title "${title}"`,
        hashes: await page.textContent('#frame-hashes'),
      };
    };

    // 1. The golden script, and the ends of a run the address can bring about.
    const cases = [
      { name: 'golden key script', keys: golden.keys, timeLimit: golden.timeLimit },
      { name: 'the time limit in the middle of the title', keys: golden.keys, timeLimit: '3.5' },
      { name: 'a bad key script', keys: '1:nokey', timeLimit: golden.timeLimit },
    ];
    for (const c of cases) {
      const page = await context.newPage();
      page.on('pageerror', (e) => console.log(`  page error: ${e.message}`));
      const started = Date.now();
      await page.goto(query(c.keys, c.timeLimit));
      const browser = await finished(page, () => /^vellumar: exit \d+$/.test(document.title));
      console.log(`  ${c.name}: ${((Date.now() - started) / 1000).toFixed(1)} s in the browser`);
      ok = compare(c.name, browser, runNative(sample, c.keys, c.timeLimit)) && ok;
      await page.close();
    }

    // 2. A hostile NFO dropped on the page, as it loads and while a run is on.
    for (const when of ['as the page loads', 'during a run']) {
      const page = await context.newPage();
      page.on('pageerror', (e) => console.log(`  page error: ${e.message}`));
      await page.goto(query(), { waitUntil: 'domcontentloaded' });
      if (when === 'during a run') {
        await page.waitForFunction(() => window.vellumarState && vellumarState.running, null,
                                   { timeout: 60000, polling: 'raf' });
      }
      const runsBefore = await page.evaluate(() => vellumarState.runs);
      await page.evaluate((bytes) => {
        const file = new File([new Uint8Array(bytes)], 'hostile.nfo');
        const data = new DataTransfer();
        data.items.add(file);
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      }, [...hostile]);
      const browser = await finished(page, () => {
        const s = window.vellumarState;
        return s && !s.running && s.lastRunNfo === 'hostile.nfo' && /^vellumar: exit/.test(document.title);
      });
      if (when === 'during a run') {
        // Most often the drop comes before the run has ended; either way the
        // run after it must be the file's.
        console.log(`  runs finished before the drop: ${runsBefore}`);
      }
      ok = compare(`hostile NFO dropped on the page ${when}`, browser,
                   runNative(hostile, golden.keys, golden.timeLimit)) && ok;
      await page.close();
    }

    // 3. A screenshot of the picture a run ends on.
    {
      const timeLimit = '3.5';
      const page = await context.newPage();
      page.on('pageerror', (e) => console.log(`  page error: ${e.message}`));
      await page.goto(`${base}?fast=1&time-limit=${timeLimit}`);
      await page.waitForFunction(() => /^vellumar: exit \d+$/.test(document.title), null,
                                 { timeout: 240000, polling: 100 });
      const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('F12')]);
      const saved = path.join(profile, 'screenshot.png');
      await download.saveAs(saved);
      const expected = nativeLastFrame(sample, timeLimit);
      // Both PNGs decoded by the browser and compared pixel for pixel.
      const result = await page.evaluate(async ([a, b]) => {
        const pixels = async (bytes) => {
          const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
          const c = new OffscreenCanvas(bitmap.width, bitmap.height);
          const ctx = c.getContext('2d');
          ctx.drawImage(bitmap, 0, 0);
          return { w: bitmap.width, h: bitmap.height, data: ctx.getImageData(0, 0, bitmap.width, bitmap.height).data };
        };
        const [x, y] = [await pixels(a), await pixels(b)];
        let differ = 0;
        if (x.w === y.w && x.h === y.h) for (let i = 0; i < x.data.length; ++i) differ += x.data[i] !== y.data[i];
        return { size: `${x.w}x${x.h}`, nativeSize: `${y.w}x${y.h}`, differ };
      }, [[...fs.readFileSync(saved)], [...expected]]);
      const good = result.size === result.nativeSize && result.differ === 0 &&
        /^vellumar-\d{8}-\d{6}-\d{3}\.png$/.test(download.suggestedFilename());
      console.log(`${good ? 'ok' : 'FAIL'}: F12 after a run cut short at ${timeLimit} s: ` +
                  `${download.suggestedFilename()}, ${result.size} (native ${result.nativeSize}), ` +
                  `${result.differ} bytes differ`);
      ok = good && ok;
      await page.close();
    }
  } finally {
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  process.exit(ok ? 0 : 1);
}

main().catch((e) => {
  console.error(`web_test: ${e.stack || e}`);
  process.exit(1);
});
