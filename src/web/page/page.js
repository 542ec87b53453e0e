// The page around the machine: the canvas, the sound, the keys, the NFO and
// the test contract of the address. The machine (vellumar.js/.wasm) calls the
// functions of `page` below; the page starts its runs with vellumar_run.
// In fast mode the machine is the build without Asyncify (vellumar-fast.js),
// run in a Web Worker (fast-worker.js) that posts its pictures, its console
// and its end here; the page loads only the one of the two it runs. Keys
// pressed on the page do not reach a fast run (the key script does).
//
// Address parameters (for people and for scripts):
//   keys=SCRIPT      key events in virtual time, as --keys takes them
//   time-limit=S     end the run after S seconds of virtual time (exit 124)
//   frame-hashes=1   one hash per displayed frame, as --frame-hashes writes them
//   fast=1           no sound, virtual time as fast as the browser computes
//   nfo=URL          the NFO to show (a file served beside the page)
// When a run ends the title becomes "vellumar: exit N" and the frame-hash
// lines go into <pre id="frame-hashes">.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const flag = (name) => ['1', 'true', 'yes', ''].includes(params.get(name));
  const contract = {
    keys: params.get('keys'),
    timeLimit: params.get('time-limit'),
    frameHashes: params.has('frame-hashes') && flag('frame-hashes'),
    fast: params.has('fast') && flag('fast'),
    nfo: params.get('nfo'),
  };
  const kNfoName = 'VELLUMAR.NFO';
  const kDriveDir = '/c';
  // Sound prebuffered before it starts to play: how far the page's main
  // thread may stall without a gap in the sound.
  const kPrebufferMs = 80;

  const screen = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const startBox = document.getElementById('start');
  const statusLine = document.getElementById('status');
  const hashesBox = document.getElementById('frame-hashes');
  const consoleBox = document.getElementById('console');
  const fileInput = document.getElementById('nfo-file');
  const view = screen.getContext('2d', { alpha: false });
  const picture = document.createElement('canvas');  // a screenshot at the frame's own size
  const pictureCtx = picture.getContext('2d', { alpha: false });

  const state = {
    ready: false,        // the machine's code is loaded
    running: false,
    runs: 0,             // runs finished
    nfo: null,           // the NFO's bytes, null: none
    nfoName: null,       // where they came from
    lastRunNfo: null,    // the NFO name of the last run that finished
    status: null,        // exit status of the last run
    wantsStop: false,
    restart: false,      // a new run follows when this one has ended
    unlocked: false,     // a gesture has started the page
    underruns: 0,
    queued: 0,
    avGaps: [],          // picture minus sound, ms, for each picture shown with sound
  };
  window.vellumarState = state;

  // --- Sound --------------------------------------------------------------------------------
  let audio = null;      // { ctx, node, rate }
  let lastNow = 0;
  let heard = null;      // the worklet's last report: stream frame `frame` rendered at `time`

  async function openSound() {
    if (audio || contract.fast) return audio;
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC || !window.AudioWorkletNode) return null;
    try {
      const rate = Module._vellumar_sample_rate();
      const ctx = new AC({ sampleRate: rate, latencyHint: 'interactive' });
      await ctx.audioWorklet.addModule('audio-worklet.js');
      const node = new AudioWorkletNode(ctx, 'vellumar-sound', {
        numberOfInputs: 0, outputChannelCount: [2],
        processorOptions: { prebuffer: Math.round(rate * kPrebufferMs / 1000) },
      });
      node.connect(ctx.destination);
      node.port.onmessage = (e) => {
        heard = e.data;
        state.underruns = e.data.underruns;
        state.queued = e.data.queued;
      };
      await ctx.resume();
      audio = { ctx, node, rate };
    } catch (err) {
      console.warn('vellumar: no sound:', err);
      audio = null;
    }
    return audio;
  }

  function newStream() {
    // A fresh worklet for every run: its stream starts at the run's first frame.
    if (!audio) return;
    audio.node.disconnect();
    audio.node = new AudioWorkletNode(audio.ctx, 'vellumar-sound', {
      numberOfInputs: 0, outputChannelCount: [2],
      processorOptions: { prebuffer: Math.round(audio.rate * kPrebufferMs / 1000) },
    });
    audio.node.connect(audio.ctx.destination);
    audio.node.port.onmessage = (e) => {
      heard = e.data;
      state.underruns = e.data.underruns;
      state.queued = e.data.queued;
    };
    heard = null;
  }

  // The clock the machine is paced by: the sound's output clock while the
  // run has sound, so that the two never drift apart; else performance.now().
  function audioNowMs() {
    const ts = audio.ctx.getOutputTimestamp();
    if (!ts.performanceTime) return audio.ctx.currentTime * 1000;
    return ts.contextTime * 1000 + (performance.now() - ts.performanceTime);
  }
  let runWithSound = false;
  const kSoundChunk = 1024;  // frames
  let soundChunk = null, soundFill = 0;
  function flushSound() {
    if (soundChunk === null || soundFill === 0) return;
    const samples = soundFill === soundChunk.length ? soundChunk : soundChunk.slice(0, soundFill);
    audio.node.port.postMessage({ samples }, [samples.buffer]);
    soundChunk = null;
    soundFill = 0;
  }

  // --- The picture --------------------------------------------------------------------------
  let shown = false;

  // The picture at 4:3, as on the monitor, with black bars around it: the
  // machine's side scales it as the window does (nearest by a whole factor,
  // then linear) to the size it has here, and the canvas shows it 1:1.
  // Asked for by every frame: measured only when the page changes its size.
  let targetSize = null;
  function target() {
    if (targetSize === null) targetSize = measureTarget();
    return targetSize;
  }
  function measureTarget() {
    const dpr = window.devicePixelRatio || 1;
    const W = Math.max(1, Math.round(stage.clientWidth * dpr));
    const H = Math.max(1, Math.round(stage.clientHeight * dpr));
    let dw = W, dh = Math.round(W * 3 / 4);
    if (dh > H) { dh = H; dw = Math.round(H * 4 / 3); }
    return [dw, dh, dpr];
  }

  // Between runs no new picture comes: the compositor stretches the last one.
  window.addEventListener('resize', () => {
    targetSize = null;
    if (!shown) return;
    const [dw, dh, dpr] = target();
    screen.style.width = `${dw / dpr}px`;
    screen.style.height = `${dh / dpr}px`;
  });

  // The frame at its own size, for a screenshot: [its colour indices, its
  // 256 colours as R, G, B, 255 bytes (both functions: the machine's memory
  // may move), width, height].
  let nativeAt = null;
  function showRgba(ptr, width, height, indexed, lut, nativeWidth, nativeHeight, dueMs) {
    showPixels(new Uint8ClampedArray(HEAPU8.buffer, ptr, width * height * 4), width, height,
               () => HEAPU8.subarray(indexed, indexed + nativeWidth * nativeHeight),
               () => HEAPU32.subarray(lut >> 2, (lut >> 2) + 256), nativeWidth, nativeHeight, dueMs);
  }
  function showPixels(pixels, width, height, indices, colours, nativeWidth, nativeHeight, dueMs) {
    nativeAt = [indices, colours, nativeWidth, nativeHeight];
    // How late the picture comes after its sound (negative: early).
    if (dueMs === dueMs && state.avGaps.length < 1e6) state.avGaps.push(page.nowMs() - dueMs);
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;
      screen.height = height;
      const dpr = window.devicePixelRatio || 1;
      screen.style.width = `${width / dpr}px`;
      screen.style.height = `${height / dpr}px`;
    }
    view.putImageData(new ImageData(pixels, width, height), 0, 0);
    shown = true;
  }

  // The frame on the screen at its own size, as a PNG (as the window saves it).
  function screenshot() {
    if (!shown || nativeAt === null) return;
    const [indices, colours, w, h] = nativeAt;
    const index = indices(), colour = colours();
    const pixels = new Uint32Array(w * h);
    for (let i = 0; i < pixels.length; ++i) pixels[i] = colour[index[i]];
    picture.width = w;
    picture.height = h;
    pictureCtx.putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer), w, h), 0, 0);
    const d = new Date();
    const p = (n, l = 2) => String(n).padStart(l, '0');
    const name = `vellumar-${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}-` +
      `${p(d.getHours())}${p(d.getMinutes())}${p(d.getSeconds())}-${p(d.getMilliseconds(), 3)}.png`;
    picture.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      say(`screenshot ${name}`);
    }, 'image/png');
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
  }

  // --- Keys ---------------------------------------------------------------------------------
  // KeyboardEvent.code to the key's USB HID usage (keyboard page), which the
  // machine's side turns into PC scan codes.
  const kUsage = (() => {
    const m = {};
    'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('').forEach((c, i) => { m['Key' + c] = 0x04 + i; });
    '1234567890'.split('').forEach((c, i) => { m['Digit' + c] = 0x1E + i; });
    for (let i = 1; i <= 12; ++i) m['F' + i] = 0x3A + i - 1;
    Object.assign(m, {
      Enter: 0x28, Escape: 0x29, Backspace: 0x2A, Tab: 0x2B, Space: 0x2C, Minus: 0x2D,
      Equal: 0x2E, BracketLeft: 0x2F, BracketRight: 0x30, Backslash: 0x31, Semicolon: 0x33,
      Quote: 0x34, Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38, CapsLock: 0x39,
      ScrollLock: 0x47, Insert: 0x49, Home: 0x4A, PageUp: 0x4B, Delete: 0x4C, End: 0x4D,
      PageDown: 0x4E, ArrowRight: 0x4F, ArrowLeft: 0x50, ArrowDown: 0x51, ArrowUp: 0x52,
      NumLock: 0x53, NumpadDivide: 0x54, NumpadMultiply: 0x55, NumpadSubtract: 0x56,
      NumpadAdd: 0x57, NumpadEnter: 0x58, Numpad1: 0x59, Numpad2: 0x5A, Numpad3: 0x5B,
      Numpad4: 0x5C, Numpad5: 0x5D, Numpad6: 0x5E, Numpad7: 0x5F, Numpad8: 0x60,
      Numpad9: 0x61, Numpad0: 0x62, NumpadDecimal: 0x63, ControlLeft: 0xE0, ShiftLeft: 0xE1,
      AltLeft: 0xE2, ControlRight: 0xE4, ShiftRight: 0xE5, AltRight: 0xE6,
    });
    return m;
  })();
  let keyQueue = [];
  const held = new Set();

  function onKey(e) {
    const down = e.type === 'keydown';
    if (down && e.code === 'Enter' && e.altKey) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.code === 'F12') {
      e.preventDefault();
      if (down && !e.repeat) screenshot();
      return;
    }
    const usage = kUsage[e.code];
    if (usage === undefined) return;
    e.preventDefault();  // no scrolling of the page, no browser shortcuts on the show's keys
    if (!state.running) {
      if (down && !e.repeat) startFromGesture();
      return;
    }
    if (e.repeat) return;  // the emulated keyboard makes its own repeats
    if (down) held.add(usage); else held.delete(usage);
    keyQueue.push(usage | (down ? 0x10000 : 0));
  }
  window.addEventListener('keydown', onKey);
  window.addEventListener('keyup', onKey);
  // Keys held when the page loses the focus would never see their release.
  window.addEventListener('blur', () => {
    for (const usage of held) keyQueue.push(usage);
    held.clear();
  });

  // --- The NFO ------------------------------------------------------------------------------
  async function loadDefaultNfo() {
    const url = contract.nfo || 'vellumar.nfo';
    try {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (state.userNfo) return;  // a file picked meanwhile wins
      state.nfo = bytes;
      state.nfoName = url;
    } catch (err) {
      if (state.userNfo) return;
      // As a DOS machine without the file: the viewer says so.
      console.warn(`vellumar: no NFO from ${url}:`, err);
      state.nfo = null;
      state.nfoName = null;
    }
  }

  async function takeNfoFile(file) {
    if (!file) return;
    state.nfo = new Uint8Array(await file.arrayBuffer());
    state.nfoName = file.name;
    state.userNfo = true;
    say(`${file.name} becomes ${kNfoName}`);
    if (state.running) {
      // The run ends and a new one starts with the file.
      state.wantsStop = true;
      state.restart = true;
      // A fast run cannot be asked in its worker: it ends with the worker.
      if (fastRun) stopFastRun();
    } else if (state.runs > 0 || contract.fast) {
      startRun();
    }
  }

  // Puts the NFO on the machine's drive under its DOS name, in place of any
  // file of that name in another case.
  function prepareDrive() {
    try { FS.mkdir(kDriveDir); } catch (e) { /* there already */ }
    FS.chdir(kDriveDir);
    for (const name of FS.readdir(kDriveDir)) {
      if (name.toUpperCase() === kNfoName) FS.unlink(`${kDriveDir}/${name}`);
    }
    if (state.nfo) FS.writeFile(`${kDriveDir}/${kNfoName}`, state.nfo);
  }

  document.getElementById('pick').addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', () => {
    takeNfoFile(fileInput.files[0]);
    fileInput.value = '';
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    if (e.dataTransfer && e.dataTransfer.files.length > 0) takeNfoFile(e.dataTransfer.files[0]);
  });
  document.getElementById('shot').addEventListener('click', screenshot);
  document.getElementById('full').addEventListener('click', toggleFullscreen);

  // --- Runs ---------------------------------------------------------------------------------
  function say(text) { statusLine.textContent = text; }

  function runArgs() {
    const args = [];
    if (contract.fast) args.push('--headless');
    if (contract.keys !== null) args.push('--keys', contract.keys);
    if (contract.timeLimit !== null) args.push('--time-limit', contract.timeLimit);
    if (contract.frameHashes) args.push('--frame-hashes', '/frame-hashes.txt');
    return args;
  }

  async function startFromGesture() {
    if (state.running || !state.ready) return;
    startBox.hidden = true;
    if (!state.unlocked) {
      state.unlocked = true;
      await openSound();
    }
    startRun();
  }

  // --- Fast mode: the machine in a worker ------------------------------------------------------
  let fastWorker = null;  // the page's first worker, loading before its run
  let fastRun = null;     // the worker of the run in progress

  function newFastWorker() {
    const worker = new Worker('fast-worker.js');
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'ready') {
        if (worker === fastWorker && !state.ready) nfoLoaded.then(() => becomeReady());
      } else if (m.type === 'show') {
        if (worker !== fastRun) return;
        showPixels(new Uint8ClampedArray(m.rgba.buffer), m.width, m.height, () => m.indexed,
                   () => m.lut, m.nativeWidth, m.nativeHeight, NaN);
      } else if (m.type === 'print') {
        if (worker !== fastRun) return;
        if (m.error) console.warn(m.text);
        print(m.text);
      } else if (m.type === 'finished') {
        if (worker !== fastRun) return;
        fastRun = null;
        worker.terminate();
        page.finished(m.status, m.hashes, m.message);
      } else if (m.type === 'failed') {
        failed(m.message);
      }
    };
    worker.onerror = (e) => {
      e.preventDefault();
      failed(e.message);
    };
    const failed = (reason) => {
      const message = `the machine's worker failed: ${reason || 'no reason given'}`;
      console.warn(`vellumar: ${message}`);
      if (worker === fastWorker) fastWorker = null;
      if (worker !== fastRun) {
        // It failed before its run: the page cannot start one.
        if (!state.ready) {
          say(message);
          document.title = 'vellumar: exit 1';
        }
        return;
      }
      fastRun = null;
      worker.terminate();
      page.finished(1, '', message);
    };
    return worker;
  }

  function startFastRun() {
    const worker = fastWorker || newFastWorker();
    fastWorker = null;
    fastRun = worker;
    const [width, height] = target();
    // A worker loaded for a later run would compete with this one for the
    // CPU: the next run loads its own (the run waits in it until it is loaded).
    worker.postMessage({ type: 'run', args: runArgs().join('\x1f'), nfo: state.nfo, width, height });
  }

  function stopFastRun() {
    const worker = fastRun;
    fastRun = null;
    worker.terminate();
    page.finished(0, '', 'the page starts a new run');
  }

  function startRun() {
    if (state.running || !state.ready) return;
    state.running = true;
    state.wantsStop = false;
    state.restart = false;
    startBox.hidden = true;
    hashesBox.textContent = '';
    document.title = 'vellumar';
    state.avGaps = [];
    if (contract.fast) {
      say(`running (fast); NFO: ${state.nfoName || 'none'}`);
      state.currentNfo = state.nfoName;
      state.runStartedAt = performance.now();
      startFastRun();
      return;
    }
    prepareDrive();
    runWithSound = audio !== null && audio.ctx.state === 'running';
    soundChunk = null;
    if (runWithSound) newStream();
    lastNow = 0;
    const nfo = state.nfoName;
    say(`running${runWithSound ? '' : ' (no sound)'}; NFO: ${nfo || 'none'}`);
    state.currentNfo = nfo;
    state.runStartedAt = performance.now();
    // A promise while the run sleeps (Asyncify); the run reports its own end.
    Promise.resolve(Module.ccall('vellumar_run', 'number', ['string', 'number'],
                                 [runArgs().join('\x1f'), runWithSound ? 1 : 0], { async: true }))
      .catch((err) => page.finished(1, '', String(err)));
  }

  const page = {
    nowMs() {
      const t = runWithSound ? audioNowMs() : performance.now();
      lastNow = Math.max(lastNow, t);
      return lastNow;
    },
    sleep(ms, wakeUp) {
      if (ms > 0) {
        setTimeout(wakeUp, ms);
      } else {
        // One turn of the event loop without the timers' minimum delay.
        const channel = new MessageChannel();
        channel.port1.onmessage = () => wakeUp();
        channel.port2.postMessage(0);
      }
    },
    heardAtMs(frame) {
      if (!runWithSound || heard === null) return NaN;
      return (heard.time + (frame - heard.frame) / audio.rate) * 1000;
    },
    show: showRgba,
    targetWidth() { return target()[0]; },
    targetHeight() { return target()[1]; },
    sound(ptr, frames) {
      if (!runWithSound) return;
      // Posted to the worklet in chunks of kSoundChunk frames: a message for
      // each of the chip's 5 ms renderings cost more than the copying.
      const from = HEAP16.subarray(ptr >> 1, (ptr >> 1) + frames * 2);
      for (let i = 0; i < from.length;) {
        if (soundChunk === null) {
          soundChunk = new Float32Array(kSoundChunk * 2);
          soundFill = 0;
        }
        const n = Math.min(from.length - i, soundChunk.length - soundFill);
        for (let j = 0; j < n; ++j) soundChunk[soundFill + j] = from[i + j] / 32768;
        soundFill += n;
        i += n;
        if (soundFill === soundChunk.length) flushSound();
      }
    },
    takeKeys(out, room) {
      if (keyQueue.length === 0) return 0;  // asked every frame: no new array then
      const n = Math.min(room, keyQueue.length);
      for (let i = 0; i < n; ++i) HEAP32[(out >> 2) + i] = keyQueue[i];
      keyQueue = keyQueue.slice(n);
      return n;
    },
    wantsStop() { return state.wantsStop; },
    finished(status, hashes, message) {
      if (runWithSound && !contract.fast) {
        flushSound();
        audio.node.port.postMessage({ end: true });
      }
      state.running = false;
      state.status = status;
      state.runs += 1;
      state.lastRunNfo = state.currentNfo;
      state.lastRunMs = performance.now() - state.runStartedAt;  // wall time of the run
      keyQueue = [];
      held.clear();
      if (state.restart) {
        // Cut short for a new NFO: the run that follows reports.
        setTimeout(startRun, 0);
        return;
      }
      hashesBox.textContent = hashes;
      document.title = `vellumar: exit ${status}`;
      say(`ended with exit status ${status}${message ? ': ' + message : ''}` +
          (contract.fast ? '' : ' \u2014 click or press a key to run again'));
      if (!contract.fast) {
        startBox.textContent = '';
        startBox.hidden = false;
      }
    },
  };

  function print(text) {
    // The console mirror, without its colours.
    consoleBox.textContent += text.replace(/\x1b\[[0-9;]*m/g, '') + '\n';
  }

  function becomeReady() {
    if (state.ready) return;
    state.ready = true;
    if (contract.fast) {
      startRun();
    } else {
      say('ready');
      startBox.hidden = false;
    }
  }

  const nfoLoaded = loadDefaultNfo();
  if (contract.fast) {
    fastWorker = newFastWorker();
  } else {
    window.Module = {
      page,
      print,
      printErr: (text) => { console.warn(text); print(text); },
      onRuntimeInitialized: async () => {
        await nfoLoaded;
        becomeReady();
      },
    };
    const script = document.createElement('script');
    script.src = 'vellumar.js';
    document.body.appendChild(script);
  }
  startBox.addEventListener('click', startFromGesture);
  screen.addEventListener('click', () => { if (!state.running) startFromGesture(); });
})();
