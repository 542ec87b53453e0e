// The web page measured in headless Chromium (software rendering), beside the
// native program on the same machine in the same run:
//  - fast mode: virtual seconds of show per wall second, in the browser
//    (fast=1) and headless native, the best of three each, and the CPU
//    seconds each takes for a second of show (all of Chromium's processes;
//    the native process), which moves less with the host's load;
//  - real time with sound: the CPU of all of Chromium's processes per second
//    of show, and the native window's under Xvfb (dummy audio), over the same
//    key script; the audio worklet's underruns; screenshots of the title, the
//    bars, the viewer and the credits; and in the same Chromium the floor of
//    any such page: a 960x720 picture put on a canvas 70 times a second
//    beside an audio worklet playing a tone, nothing else, and the same drawn
//    from a worker (web-draw-bench.mjs);
//  - the page's load size: its JS and WASM, gzip -9 (in real time; fast
//    mode loads its worker and module in place of vellumar.js/.wasm).
//
//   node bench/web-bench.mjs --site build-web/site --native build/vellumar
//        [--deps build-web/web-test-deps] [--seconds 60] [--fast-seconds 600] [--shots DIR]
//        [--parts fast,realtime]
// --parts: only some of it (fast: the fast mode, browser and native;
// realtime: the real-time run, browser and native window); the load size
// always.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import { chromiumRoot, clockTick, cpuSeconds, launchChromium, option, serveStatic, treeCpu } from './chromium-cpu.mjs';
import { measureWays } from './web-draw-bench.mjs';

const site = path.resolve(option('site', 'build-web/site'));
const native = path.resolve(option('native', 'build/vellumar'));
const deps = path.resolve(option('deps', path.join(path.dirname(site), 'web-test-deps')));
const seconds = Number(option('seconds', '60'));
const shots = path.resolve(option('shots', 'web-bench-shots'));
const parts = new Set(option('parts', 'fast,realtime').split(','));
// Fast mode runs this long: a short run is mostly the browser compiling the code.
const fastSeconds = Number(option('fast-seconds', '600'));
// The intro runs until `space` halfway (a key during the greetings page lets
// it finish first: up to 5 s), the viewer pages down 12 s later, Esc ends the
// run at the end.
const keyAt = { space: seconds * 0.5, pgdn: seconds * 0.5 + 12, esc: seconds + 0.5 };
const keyScript = `${keyAt.space}:space,${keyAt.pgdn}:pgdn,${keyAt.esc}:esc`;

// CPU seconds of each kind of Chromium process (browser, renderer,
// gpu-process, the audio service...) and of the renderer's threads by name.
function chromiumParts() {
  const parts = new Map();
  const add = (k, v) => parts.set(k, (parts.get(k) || 0) + v);
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${d}/cmdline`, 'utf8');
      if (!/chrom/.test(cmd.split('\0')[0])) continue;
      const kind = (/--type=([^\s\0]+)/.exec(cmd) || [0, 'browser'])[1] +
        ((/--utility-sub-type=([^\s\0]+)/.exec(cmd) || [0, ''])[1] ? ` ${/--utility-sub-type=([^\s\0]+)/.exec(cmd)[1]}` : '');
      add(kind, cpuSeconds(Number(d)));
      if (kind !== 'renderer') continue;
      for (const t of fs.readdirSync(`/proc/${d}/task`)) {
        const st = fs.readFileSync(`/proc/${d}/task/${t}/stat`, 'utf8');
        const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
        add(`  renderer thread ${st.slice(st.indexOf('(') + 1, st.lastIndexOf(')'))}`,
            (Number(f[11]) + Number(f[12])) / clockTick);
      }
    } catch { /* gone */ }
  }
  return parts;
}

// CPU seconds of this process's children that have ended and been waited for.
function childrenCpu() {
  const f = fs.readFileSync('/proc/self/stat', 'utf8').split(') ')[1].split(' ');
  return (Number(f[13]) + Number(f[14])) / clockTick;
}

async function main() {
  const server = await serveStatic(site);
  const base = `http://127.0.0.1:${server.address().port}/index.html`;
  const { context, profile } = await launchChromium(deps, 'vellumar-bench-chromium-');
  const browserPid = chromiumRoot();
  const results = {};
  try {
    if (parts.has('fast')) {
      // Fast mode, the best of three.
      let best = Infinity, bestCpu = Infinity;
      for (let i = 0; i < 3; ++i) {
        const page = await context.newPage();
        const c0 = treeCpu(browserPid);
        await page.goto(`${base}?fast=1&time-limit=${fastSeconds}`);
        await page.waitForFunction(() => /^vellumar: exit/.test(document.title), null, { timeout: 300000 });
        const wall = await page.evaluate(() => vellumarState.lastRunMs);
        bestCpu = Math.min(bestCpu, treeCpu(browserPid) - c0);
        best = Math.min(best, wall / 1000);
        await page.close();
      }
      results.browserFast = fastSeconds / best;
      results.browserFastCpu = bestCpu / fastSeconds;
      let nativeBest = Infinity, nativeBestCpu = Infinity;
      for (let i = 0; i < 3; ++i) {
        const t0 = process.hrtime.bigint(), c0 = childrenCpu();
        spawnSync(native, ['--headless', '--time-limit', String(fastSeconds)], { stdio: 'ignore', cwd: site });
        nativeBest = Math.min(nativeBest, Number(process.hrtime.bigint() - t0) / 1e9);
        nativeBestCpu = Math.min(nativeBestCpu, childrenCpu() - c0);
      }
      results.nativeFast = fastSeconds / nativeBest;
      results.nativeFastCpu = nativeBestCpu / fastSeconds;
    }

    if (parts.has('realtime')) {
      // Real time with sound.
      fs.mkdirSync(shots, { recursive: true });
      const page = await context.newPage();
      await page.goto(`${base}?keys=${encodeURIComponent(keyScript)}`);
      await page.waitForFunction(() => window.vellumarState && vellumarState.ready);
      await page.click('#start');
      const cpu0 = treeCpu(browserPid);
      const parts0 = chromiumParts();
      const t0 = Date.now();
      const at = async (s) => page.waitForTimeout(Math.max(0, s * 1000 - (Date.now() - t0)));
      const moments = [[3.5, 'title'], [12, 'bars'], [keyAt.pgdn - 1, 'viewer'], [keyAt.pgdn + 3, 'viewer-pgdn']];
      for (const [s, name] of moments) {
        await at(s);
        await page.screenshot({ path: path.join(shots, `${name}.png`) });
      }
      await at(seconds);
      const cpu1 = treeCpu(browserPid);
      const parts1 = chromiumParts();
      const elapsed = (Date.now() - t0) / 1000;
      results.underruns = await page.evaluate(() => vellumarState.underruns);
      const gaps = (await page.evaluate(() => vellumarState.avGaps)).sort((a, b) => a - b);
      const q = (f) => gaps[Math.round(f * (gaps.length - 1))];
      const frameMs = 1000 / 70.086;
      results.av = `${gaps.length} pictures handed to the canvas minus their sound heard: median ` +
        `${q(0.5).toFixed(1)} ms, 1 % ${q(0.01).toFixed(1)} ms, 99 % ${q(0.99).toFixed(1)} ms, max ` +
        `${gaps[gaps.length - 1].toFixed(1)} ms, ` +
        `${(100 * gaps.filter((g) => Math.abs(g) <= frameMs).length / gaps.length).toFixed(1)} % within one frame`;
      await page.waitForFunction(() => /^vellumar: exit/.test(document.title), null, { timeout: 60000 });
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(shots, 'credits.png') });
      results.browserCpu = (cpu1 - cpu0) / elapsed;
      results.parts = [...parts1].map(([k, v]) => [k, (v - (parts0.get(k) || 0)) / elapsed])
        .filter(([, v]) => v >= 0.001);
      results.browserExit = await page.title();
      await page.close();
      // The floor, in the same Chromium.
      [results.floor, results.workerFloor] =
        await measureWays(context, browserPid, ['floor', 'worker-floor'], Math.min(20, seconds));
    }
  } finally {
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }

  if (parts.has('realtime')) {
    // The native window under Xvfb with SDL's dummy audio, the same keys.
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumar-bench-window-'));
    fs.copyFileSync(path.join(site, 'vellumar.nfo'), path.join(work, 'vellumar.nfo'));
    const x = spawn('xvfb-run', ['-a', '-s', '-screen 0 1280x960x24', native, '--keys', keyScript],
                    { cwd: work, stdio: 'ignore', env: { ...process.env, SDL_AUDIODRIVER: 'dummy' } });
    await new Promise((r) => setTimeout(r, 1500));
    const findVellumar = () => {
      for (const d of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(d)) continue;
        try {
          if (fs.readlinkSync(`/proc/${d}/exe`) === native) {
            const cwd = fs.readlinkSync(`/proc/${d}/cwd`);
            if (cwd === work) return Number(d);
          }
        } catch { /* gone or not ours */ }
      }
      return null;
    };
    const vpid = findVellumar();
    // The program alone, and with the X server that shows its picture (the
    // browser's figure counts its compositor too).
    const w0 = vpid ? cpuSeconds(vpid) : 0;
    const x0 = treeCpu(x.pid);
    const wt0 = Date.now();
    await new Promise((r) => setTimeout(r, (seconds - 1.5) * 1000));
    const w1 = vpid ? cpuSeconds(vpid) : 0;
    const x1 = treeCpu(x.pid);
    const wdt = (Date.now() - wt0) / 1000;
    results.windowCpu = vpid ? (w1 - w0) / wdt : NaN;
    results.windowXCpu = (x1 - x0) / wdt;
    await new Promise((r) => x.on('exit', r));
    fs.rmSync(work, { recursive: true, force: true });
  }

  const gz = (f) => zlib.gzipSync(fs.readFileSync(path.join(site, f)), { level: 9 }).length;
  const files = ['vellumar.wasm', 'vellumar.js', 'page.js', 'audio-worklet.js', 'index.html'];
  results.size = Object.fromEntries(files.map((f) => [f, [fs.statSync(path.join(site, f)).size, gz(f)]]));
  const fastFiles = ['vellumar-fast.wasm', 'vellumar-fast.js', 'fast-worker.js']
    .filter((f) => fs.existsSync(path.join(site, f)));

  const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;
  if (parts.has('fast')) {
    console.log(`Fast mode (${fastSeconds} s of show, no sound): browser ${results.browserFast.toFixed(1)}x real time, ` +
                `native headless ${results.nativeFast.toFixed(1)}x (browser/native ${(results.browserFast / results.nativeFast).toFixed(2)}); ` +
                `CPU per second of show: browser ${(results.browserFastCpu * 1000).toFixed(2)} ms, native ` +
                `${(results.nativeFastCpu * 1000).toFixed(2)} ms (native/browser ${(results.nativeFastCpu / results.browserFastCpu).toFixed(2)})`);
  }
  if (parts.has('realtime')) {
    console.log(`Real time with sound, ${seconds} s: Chromium ${(results.browserCpu * 100).toFixed(1)} % of a core ` +
                `(all its processes), native window ${(results.windowCpu * 100).toFixed(1)} % ` +
                `(ratio ${(results.browserCpu / results.windowCpu).toFixed(2)}), with its X server ` +
                `${(results.windowXCpu * 100).toFixed(1)} % (ratio ${(results.browserCpu / results.windowXCpu).toFixed(2)}); ` +
                `worklet underruns ${results.underruns}; ` +
                `${results.browserExit}`);
    console.log(`  a/v: ${results.av}`);
    console.log(`  the floor (a 960x720 picture put 70 times a second and a worklet's tone, nothing else): ` +
                `${(results.floor.cpu * 100).toFixed(1)} % of a core (${(results.floor.cpu / results.windowCpu).toFixed(2)} ` +
                `times the native window, ${(results.floor.cpu / results.windowXCpu).toFixed(2)} times it with its X server), ` +
                `${results.floor.draws.toFixed(1)} draws/s; drawn from a worker on an OffscreenCanvas: ` +
                `${(results.workerFloor.cpu * 100).toFixed(1)} % (${(results.workerFloor.cpu / results.windowCpu).toFixed(2)} times)`);
    console.log(`  Chromium by process (and the renderer's threads): ` +
                results.parts.map(([k, v]) => `${k.trim()} ${(v * 100).toFixed(1)} %`).join(', '));
  }
  let total = 0;
  for (const [f, [raw, z]] of Object.entries(results.size)) {
    console.log(`  ${f}: ${kb(raw)}, ${kb(z)} gzip -9`);
    total += z;
  }
  console.log(`Load size: ${kb(total)} gzip -9 in all; screenshots in ${shots}`);
  if (fastFiles.length > 0) {
    const z = fastFiles.map(gz);
    console.log(`  fast mode only (not fetched in real time): ` +
                fastFiles.map((f, i) => `${f} ${kb(z[i])}`).join(', ') + ` gzip -9`);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
