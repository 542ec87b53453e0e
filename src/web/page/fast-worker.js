// Fast mode's machine, in a Web Worker: the program built without Asyncify
// (vellumar-fast.js/.wasm), whose run blocks this worker from start to end
// and never the page. It plays the part of the page's `page` object for the
// program, and hands what the page shows across in messages:
//   to the worker:   { type: 'run', args, nfo, width, height }
//                      args: the command line, separated by 1Fh; nfo: the
//                      NFO's bytes (null: none); width, height: the picture's
//                      size on the page, in device pixels
//   from the worker: { type: 'ready' }  the program is loaded
//                    { type: 'show', rgba, width, height, indexed, lut, nativeWidth, nativeHeight }
//                    { type: 'print', text }  a line of the console
//                    { type: 'finished', status, hashes, message }
//                    { type: 'failed', message }  the program could not be loaded
// The worker runs one run: the page starts a new worker for the next.
'use strict';

// In a scope of its own: the program's script defines globals of its own (run, ...).
(function () {
  const kNfoName = 'VELLUMAR.NFO';
  const kDriveDir = '/c';

  let target = [1, 1];
  let pending = null;  // a run asked for before the program was loaded
  let loaded = false;
  let done = false;

  function finished(status, hashes, message) {
    if (done) return;
    done = true;
    postMessage({ type: 'finished', status, hashes, message });
  }

  self.Module = {
    page: {
      nowMs: () => performance.now(),
      sleep() { throw new Error('vellumar: the worker cannot sleep'); },
      heardAtMs: () => NaN,
      targetWidth: () => target[0],
      targetHeight: () => target[1],
      show(ptr, width, height, indices, colours, nativeWidth, nativeHeight) {
        const rgba = HEAPU8.slice(ptr, ptr + width * height * 4);
        const indexed = HEAPU8.slice(indices, indices + nativeWidth * nativeHeight);
        const lut = HEAPU32.slice(colours >> 2, (colours >> 2) + 256);
        postMessage({ type: 'show', rgba, width, height, indexed, lut, nativeWidth, nativeHeight },
                    [rgba.buffer, indexed.buffer, lut.buffer]);
      },
      sound() {},
      takeKeys: () => 0,
      wantsStop: () => false,
      finished,
    },
    print: (text) => postMessage({ type: 'print', text }),
    printErr: (text) => postMessage({ type: 'print', text, error: true }),
    onAbort(what) {
      if (!loaded) postMessage({ type: 'failed', message: String(what) });
    },
    onRuntimeInitialized() {
      loaded = true;
      postMessage({ type: 'ready' });
      if (pending) runOnce(pending);
    },
  };

  // Puts the NFO on the machine's drive under its DOS name (the drive is new
  // in every worker).
  function prepareDrive(nfo) {
    FS.mkdir(kDriveDir);
    FS.chdir(kDriveDir);
    if (nfo) FS.writeFile(`${kDriveDir}/${kNfoName}`, nfo);
  }

  function runOnce(request) {
    pending = null;
    target = [Math.max(1, request.width | 0), Math.max(1, request.height | 0)];
    try {
      prepareDrive(request.nfo);
      Module.ccall('vellumar_run', 'number', ['string', 'number'], [request.args, 0]);
      // The program reports its end itself; a run that ended without a word did not end well.
      finished(1, '', 'the run ended without its exit status');
    } catch (err) {
      // exit() from inside the program ends the run with its status.
      if (err && err.name === 'ExitStatus') finished(err.status, '', '');
      else finished(1, '', String(err && err.message ? err.message : err));
    }
  }

  self.onmessage = (e) => {
    if (e.data.type !== 'run' || pending || done) return;
    if (loaded) runOnce(e.data); else pending = e.data;
  };
})();

importScripts('vellumar-fast.js');
