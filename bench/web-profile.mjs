// A CPU profile of the web page's main thread in real time with sound, by
// function: Chrome's sampling profiler through the DevTools protocol, in
// headless Chromium as web-bench.mjs runs it. WebAssembly functions have
// their names when the build is linked with --profiling-funcs:
//
//   emcmake cmake -S . -B build-web-profile -G Ninja -DCMAKE_BUILD_TYPE=Release \
//     -DVELLUMAR_PSF2CPP=$PWD/build/psf2cpp -DVELLUMAR_WEB_DEPS=$PWD/build-web/web-deps \
//     -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs
//   cmake --build build-web-profile
//   node bench/web-profile.mjs --site build-web-profile/site [--from 8] [--seconds 20]
//        [--keys SCRIPT] [--top 40] [--deps build-web/web-test-deps]
//
// The run starts at power-on; the profile covers `--seconds` from `--from`
// (8 s on: the bars). Each line: a function's own time as a share of the
// wall time profiled (one core is 100 %), its name and its script.
import fs from 'node:fs';
import path from 'node:path';

import { launchChromium, option, serveStatic } from './chromium-cpu.mjs';

const site = path.resolve(option('site', 'build-web/site'));
const deps = path.resolve(option('deps', 'build-web/web-test-deps'));
const from = Number(option('from', '8'));
const seconds = Number(option('seconds', '20'));
const keys = option('keys', `${from + seconds + 5}:space`);
const top = Number(option('top', '40'));

async function main() {
  const server = await serveStatic(site);
  const { context, profile } = await launchChromium(deps, 'vellumar-profile-');
  try {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html?keys=${encodeURIComponent(keys)}`);
    await page.waitForFunction(() => window.vellumarState && vellumarState.ready);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });  // microseconds
    await page.click('#start');
    await page.waitForTimeout(from * 1000);
    await cdp.send('Profiler.start');
    await page.waitForTimeout(seconds * 1000);
    const { profile: p } = await cdp.send('Profiler.stop');
    // Each sample's time belongs to the node it hit.
    const timeOf = new Map();
    for (let i = 0; i < p.samples.length; ++i) {
      timeOf.set(p.samples[i], (timeOf.get(p.samples[i]) || 0) + (p.timeDeltas[i + 1] || 0));
    }
    const self = new Map();
    for (const n of p.nodes) {
      const name = `${n.callFrame.functionName || '(anonymous)'}  ${path.basename(n.callFrame.url)}`;
      self.set(name, (self.get(name) || 0) + (timeOf.get(n.id) || 0));
    }
    const wall = seconds * 1e6;
    console.log(`main thread, ${seconds} s from ${from} s of the show:`);
    for (const [name, t] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) {
      console.log(`${(100 * t / wall).toFixed(2).padStart(6)} %  ${name}`);
    }
  } finally {
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
