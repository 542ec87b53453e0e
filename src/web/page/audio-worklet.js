// The page's sound: plays the machine's stereo stream as the page posts it,
// after a short prebuffer, and reports which frame of the stream it renders
// at which moment of the audio context's clock, so that the page can show
// each picture when its sound is heard. A block it cannot fill is an underrun:
// it is counted, and the stream goes on later where it stopped.
class VellumarSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.prebuffer = options.processorOptions.prebuffer;
    this.chunks = [];
    this.offset = 0;     // frames of chunks[0] already played
    this.queued = 0;     // frames waiting
    this.played = 0;     // frames of the stream played
    this.started = false;
    this.ended = false;  // the run is over: a short stream is no underrun
    this.underruns = 0;
    this.blocks = 0;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.samples) {
        this.chunks.push(m.samples);
        this.queued += m.samples.length / 2;
      } else if (m.end) {
        this.ended = true;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : null;
    const n = left.length;
    if (!this.started) {
      if (this.queued < this.prebuffer && !this.ended) return true;
      this.started = true;
    }
    const blockFrame = this.played;
    const blockTime = currentTime;
    let i = 0;
    while (i < n && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const frames = chunk.length / 2;
      const take = Math.min(n - i, frames - this.offset);
      for (let j = 0; j < take; ++j) {
        const s = (this.offset + j) * 2;
        left[i + j] = chunk[s];
        if (right) right[i + j] = chunk[s + 1];
      }
      i += take;
      this.offset += take;
      if (this.offset === frames) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    this.played += i;
    this.queued -= i;
    if (i < n && !this.ended) ++this.underruns;
    if (++this.blocks % 4 === 0 || i < n) {
      this.port.postMessage({ frame: blockFrame, time: blockTime, underruns: this.underruns,
                              queued: this.queued });
    }
    return true;
  }
}

registerProcessor('vellumar-sound', VellumarSound);
