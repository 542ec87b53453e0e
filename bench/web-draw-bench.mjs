// Ways of putting the picture on the page, measured alone in headless
// Chromium (software rendering, as web-bench.mjs runs it): a 320x200 picture
// that changes 70 times a second, shown at 4:3 in 960x720, for a few seconds
// each; the CPU of all of Chromium's processes.
//
//   idle        a black canvas, nothing changes (the browser's floor)
//   none        the 70 Hz pictures are made, nothing is drawn; the frame loop
//               runs (the floor of the requestAnimationFrame ways)
//   big-put     the picture scaled to 960x720 in script, putImageData 1:1
//               (the scaling is WebAssembly's on the page)
//   big-put-noscale   the same without the scaling (its cost)
//   big-put-desync    big-put on a canvas made with desynchronized: true
//   timer-put   putImageData 960x720 from the 70 Hz timer, no frame loop
//               (as the page draws: when the picture's moment comes)
//   bitmap      createImageBitmap of the 960x720 picture, handed to a
//               bitmaprenderer canvas
//   small-css   putImageData 320x200, drawImage nearest to 960x600, the
//               canvas stretched to 960x720 by CSS (linear, the compositor)
//   small-2d    the same, then drawImage linear into a 960x720 canvas shown 1:1
//   webgl       texture 320x200, nearest into a 960x600 framebuffer, linear
//               to a 960x720 canvas
//   pixelated   putImageData 320x200, CSS 960x720 with image-rendering:
//               pixelated (not the sharp look: uneven rows; for comparison)
//   worker-put  putImageData 960x720 from a 70 Hz timer in a Web Worker, on
//               an OffscreenCanvas the page handed to it (the page's main
//               thread does nothing)
//   sound       an audio worklet playing a tone at 48 kHz and reporting every
//               4 blocks, as the page's does; nothing drawn
//   floor       timer-put and sound together, nothing else: what any page
//               pays to show a 70 Hz picture at this size with its sound
//   worker-floor  worker-put and sound together: the same with the cheapest
//               way of drawing measured here
//   worker-post-floor  worker-floor with the picture made on the page: the
//               page copies it into one of two buffers it takes turns with
//               and posts it to the worker, which puts it and hands it back
// All but timer-put, worker-put and the floors draw at the browser's refresh
// (requestAnimationFrame), only when a new picture has come since the last
// draw.
//
//   node bench/web-draw-bench.mjs [--deps build-web/web-test-deps] [--seconds 8] [--ways a,b]
//        [--headful]
// --headful: Chromium in a window on the X server of $DISPLAY (run it under
// xvfb-run), whose CPU is then counted as well.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { chromiumRoot, cpuSeconds, launchChromium, option, treeCpu } from './chromium-cpu.mjs';

const deps = path.resolve(option('deps', 'build-web/web-test-deps'));
const seconds = Number(option('seconds', '8'));
const ways = (option('ways', 'idle,none,timer-put,big-put,big-put-noscale,big-put-desync,bitmap,small-css,small-2d,webgl,pixelated,worker-put,sound,floor,worker-floor,worker-post-floor')).split(',');
const headful = process.argv.includes('--headful');

const pageHtml = `<!doctype html><html><head><style>
html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
#stage { position: absolute; inset: 0; display: flex; align-items: center; justify-content: center; }
canvas { display: block; }
</style></head><body><div id="stage"></div><script>
const way = new URLSearchParams(location.search).get('way');
const W = 320, H = 200, DW = 960, DH = 720, IW = 960, IH = 600;
const stage = document.getElementById('stage');
const small = new Uint32Array(W * H);
let frame = 0, drawn = -1;
// A picture that changes everywhere, every 70th of a second.
if (!['idle', 'sound', 'floor', 'worker-put', 'worker-floor', 'worker-post-floor'].includes(way)) setInterval(() => {
  ++frame;
  for (let y = 0; y < H; ++y)
    for (let x = 0; x < W; ++x)
      small[y * W + x] = 0xFF000000 | (((x + frame) & 255) << 8) | ((y * 3 + frame) & 255);
}, 1000 / 70);
const canvas = (w, h, css) => {
  const c = document.createElement('canvas');
  c.width = w; c.height = h;
  if (css) { c.style.width = css[0] + 'px'; c.style.height = css[1] + 'px'; stage.appendChild(c); }
  return c;
};
let draw = () => {};
if (way.startsWith('big-put')) {
  const c = canvas(DW, DH, [DW, DH]);
  const ctx = c.getContext('2d', { alpha: false, desynchronized: way === 'big-put-desync' });
  const big = new Uint32Array(DW * DH);
  const img = new ImageData(new Uint8ClampedArray(big.buffer), DW, DH);
  if (way === 'big-put-noscale') { draw = () => ctx.putImageData(img, 0, 0); }
  else draw = () => {
    for (let y = 0; y < DH; ++y) {
      const row = ((y * H / DH) | 0) * W;
      for (let x = 0; x < DW; ++x) big[y * DW + x] = small[row + ((x / 3) | 0)];
    }
    ctx.putImageData(img, 0, 0);
  };
} else if (way === 'small-css' || way === 'small-2d' || way === 'pixelated') {
  const src = canvas(W, H, way === 'pixelated' ? [DW, DH] : null);
  const sctx = src.getContext('2d', { alpha: false });
  const img = new ImageData(new Uint8ClampedArray(small.buffer), W, H);
  if (way === 'pixelated') {
    src.style.imageRendering = 'pixelated';
    draw = () => sctx.putImageData(img, 0, 0);
  } else {
    const mid = canvas(IW, IH, way === 'small-css' ? [DW, DH] : null);
    const mctx = mid.getContext('2d', { alpha: false });
    mctx.imageSmoothingEnabled = false;
    if (way === 'small-css') {
      draw = () => { sctx.putImageData(img, 0, 0); mctx.drawImage(src, 0, 0, IW, IH); };
    } else {
      const out = canvas(DW, DH, [DW, DH]), octx = out.getContext('2d', { alpha: false });
      octx.imageSmoothingEnabled = true;
      octx.imageSmoothingQuality = 'low';
      draw = () => {
        sctx.putImageData(img, 0, 0);
        mctx.drawImage(src, 0, 0, IW, IH);
        octx.drawImage(mid, 0, 0, DW, DH);
      };
    }
  }
} else if (way === 'timer-put' || way === 'floor') {
  const c = canvas(DW, DH, [DW, DH]), ctx = c.getContext('2d', { alpha: false });
  const big = new Uint32Array(DW * DH);
  const img = new ImageData(new Uint8ClampedArray(big.buffer), DW, DH);
  draw = () => ctx.putImageData(img, 0, 0);
} else if (way === 'webgl') {
  const c = canvas(DW, DH, [DW, DH]);
  const gl = c.getContext('webgl', { alpha: false, antialias: false, depth: false, preserveDrawingBuffer: false });
  if (!gl) { document.title = 'no webgl'; }
  else {
    const sh = (type, src) => { const s = gl.createShader(type); gl.shaderSource(s, src); gl.compileShader(s); return s; };
    const prog = gl.createProgram();
    gl.attachShader(prog, sh(gl.VERTEX_SHADER, 'attribute vec2 p; varying vec2 t; void main() { t = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }'));
    gl.attachShader(prog, sh(gl.FRAGMENT_SHADER, 'precision mediump float; varying vec2 t; uniform sampler2D s; void main() { gl_FragColor = texture2D(s, t); }'));
    gl.linkProgram(prog); gl.useProgram(prog);
    const buf = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, buf);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    const tex = (w, h, filter) => {
      const t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      return t;
    };
    const srcTex = tex(W, H, gl.NEAREST), midTex = tex(IW, IH, gl.LINEAR);
    const fb = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, midTex, 0);
    const bytes = new Uint8Array(small.buffer);
    document.title = gl.getParameter(gl.VERSION) + ' / ' + (gl.getExtension('WEBGL_debug_renderer_info') ? gl.getParameter(0x9246) : '?');
    draw = () => {
      gl.bindTexture(gl.TEXTURE_2D, srcTex);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
      gl.bindFramebuffer(gl.FRAMEBUFFER, fb); gl.viewport(0, 0, IW, IH);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null); gl.viewport(0, 0, DW, DH);
      gl.bindTexture(gl.TEXTURE_2D, midTex);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    };
  }
} else if (way === 'bitmap') {
  const c = canvas(DW, DH, [DW, DH]), ctx = c.getContext('bitmaprenderer');
  const big = new Uint32Array(DW * DH);
  const img = new ImageData(new Uint8ClampedArray(big.buffer), DW, DH);
  let busy = false;
  draw = () => {
    if (busy) return;
    busy = true;
    createImageBitmap(img).then((b) => { ctx.transferFromImageBitmap(b); busy = false; });
  };
}
let draws = 0;
if (way === 'sound' || way.endsWith('floor')) {
  const tone = \`registerProcessor('tone', class extends AudioWorkletProcessor {
    constructor() { super(); this.t = 0; this.blocks = 0; }
    process(inputs, outputs) {
      const [l, r] = outputs[0];
      for (let i = 0; i < l.length; ++i) l[i] = r[i] = 0.1 * Math.sin(this.t++ * 0.05);
      if (++this.blocks % 4 === 0) this.port.postMessage({ frame: this.t, time: currentTime });
      return true;
    }
  });\`;
  document.addEventListener('click', async () => {
    const ctx = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
    await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([tone], { type: 'text/javascript' })));
    const node = new AudioWorkletNode(ctx, 'tone', { numberOfInputs: 0, outputChannelCount: [2] });
    node.port.onmessage = () => {};
    node.connect(ctx.destination);
    await ctx.resume();
  }, { once: true });
}
if (way === 'worker-put' || way === 'worker-floor') {
  const c = canvas(DW, DH, [DW, DH]);
  const off = c.transferControlToOffscreen();
  const src = \`onmessage = (e) => {
    const ctx = e.data.getContext('2d', { alpha: false });
    const big = new Uint32Array(\${DW} * \${DH});
    const img = new ImageData(new Uint8ClampedArray(big.buffer), \${DW}, \${DH});
    let n = 0;
    setInterval(() => { big[n % big.length] = 0xFF000000 | n; ctx.putImageData(img, 0, 0); if (++n % 35 === 0) postMessage(n); }, 1000 / 70);
  };\`;
  const w = new Worker(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })));
  w.onmessage = (e) => { draws = e.data; };
  w.postMessage(off, [off]);
} else if (way === 'worker-post-floor') {
  const c = canvas(DW, DH, [DW, DH]);
  const off = c.transferControlToOffscreen();
  const src = \`onmessage = (e) => {
    if (e.data.canvas) { self.ctx = e.data.canvas.getContext('2d', { alpha: false }); return; }
    ctx.putImageData(new ImageData(new Uint8ClampedArray(e.data), \${DW}, \${DH}), 0, 0);
    postMessage(e.data, [e.data]);
  };\`;
  const w = new Worker(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })));
  w.postMessage({ canvas: off }, [off]);
  const made = new Uint8Array(DW * DH * 4);  // the picture as the machine leaves it
  const free = [new ArrayBuffer(made.length), new ArrayBuffer(made.length)];
  w.onmessage = (e) => free.push(e.data);
  setInterval(() => {
    made[draws % made.length] = draws & 255;
    const b = free.pop();
    if (!b) return;
    new Uint8Array(b).set(made);
    w.postMessage(b, [b]);
    ++draws;
  }, 1000 / 70);
} else if (way === 'idle' || way === 'sound') { canvas(DW, DH, [DW, DH]); } else if (way.startsWith('timer-') || way === 'floor') {
  const d = draw;
  setInterval(() => { d(); ++draws; }, 1000 / 70);
} else {
const tick = () => {
  if (frame !== drawn) { drawn = frame; draw(); ++draws; }
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
}
window.draws = () => draws;
</script></body></html>`;

// CPU seconds of the X server that shows the window (--headful), else 0.
function xCpu() {
  if (!headful) return 0;
  const display = (process.env.DISPLAY || '').replace(/\.\d+$/, '');
  let sum = 0;
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0');
      if (/Xvfb$/.test(cmd[0]) && cmd.includes(display)) sum += cpuSeconds(Number(d));
    } catch { /* gone */ }
  }
  return sum;
}

function serve() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(pageHtml);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Measures each of `ways` for `seconds` in `context` (Chromium started by
// launchChromium, whose browser process is `root`): the CPU of all of
// Chromium's processes (and of the X server with --headful) as a share of a
// core, and the draws a second.
export async function measureWays(context, root, ways, seconds) {
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}/`;
  const results = [];
  try {
    for (const way of ways) {
      const page = await context.newPage();
      await page.goto(`${base}?way=${way}`);
      await page.mouse.click(10, 10);  // a gesture: the sound may start
      await page.waitForTimeout(1500);
      const c0 = treeCpu(root) + xCpu(), d0 = await page.evaluate(() => window.draws()), t0 = Date.now();
      await page.waitForTimeout(seconds * 1000);
      const c1 = treeCpu(root) + xCpu(), d1 = await page.evaluate(() => window.draws()), dt = (Date.now() - t0) / 1000;
      results.push({ way, cpu: (c1 - c0) / dt, draws: (d1 - d0) / dt, title: await page.title() });
      await page.close();
    }
  } finally {
    server.close();
  }
  return results;
}

async function main() {
  const { context, profile } = await launchChromium(deps, 'vellumar-draw-bench-');
  try {
    for (const r of await measureWays(context, chromiumRoot(), ways, seconds)) {
      console.log(`${r.way.padEnd(10)} ${(r.cpu * 100).toFixed(1).padStart(6)} % of a core, ` +
                  `${r.draws.toFixed(1)} draws/s${r.title ? ` (${r.title})` : ''}`);
    }
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// Run as a script (web-bench.mjs imports measureWays).
if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
