// What the browser benchmarks share: their command line, the system's
// Chromium driven by playwright-core, a static server for a web build's
// site, and the CPU time of Chromium's processes read from /proc.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

// The value after --NAME on the command line, or `fallback`.
export const option = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : fallback;
};

// Chromium with a profile of its own in a new temporary folder, headless
// (with --headful on the command line: in a window on $DISPLAY) and
// rendering in software, as the page is measured; playwright-core from
// `deps` (scripts/web.sh installs it there). Returns the context and the
// profile's folder (the caller removes it).
export async function launchChromium(deps, profilePrefix) {
  const chromiumPath = process.env.VELLUMAR_CHROMIUM ||
    spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).stdout.trim();
  const { chromium } = createRequire(path.join(deps, 'node_modules', 'x.js'))('playwright-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), profilePrefix));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: !process.argv.includes('--headful'),
    chromiumSandbox: process.getuid() !== 0,
    viewport: { width: 960, height: 760 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  return { context, profile };
}

// Serves the files of `root` on 127.0.0.1 at a free port; resolves to the server.
export function serveStatic(root) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const file = path.join(root, new URL(req.url, 'http://x').pathname.slice(1) || 'index.html');
    if (!file.startsWith(root) || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The browser process that playwright started: a chromium whose parent is
// this process.
export function chromiumRoot() {
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.split(') ')[1].split(' ')[1]);
      if (ppid === process.pid && /chrom/.test(stat.split(' (')[1])) return Number(d);
    } catch { /* gone */ }
  }
  return null;
}

export const clockTick = Number(spawnSync('getconf', ['CLK_TCK']).stdout.toString()) || 100;

// CPU seconds of a process, with those of its children that ended.
export function cpuSeconds(pid) {
  try {
    const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) / clockTick;
  } catch {
    return 0;
  }
}

// CPU seconds of a process and all its descendants (children that already
// ended are counted in their parents' cutime/cstime).
export function treeCpu(root) {
  const kids = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const ppid = Number(fs.readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(d));
    } catch { /* gone */ }
  }
  let sum = 0;
  const walk = (pid) => {
    sum += cpuSeconds(pid);
    for (const k of kids.get(pid) || []) walk(k);
  };
  walk(root);
  return sum;
}
