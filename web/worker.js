// Runs the hushcut package's calls (vendor/hushcut, from js/) off the page's
// thread: one instance of its WebAssembly module per worker, made as the
// worker starts, called for every song after it. The page runs a few of
// these workers at once, each with a queue of songs, so that none waits for
// the page's thread between songs.
//
// Messages in:
//   {zipper: port}: the zipper's port (zipper.js), once, before any song.
//   {jobs: [{id, calls: [{call, options}], input}]}: songs to queue;
//     each job's calls one after the other on the same song, read once (the
//     jobs in the order they came, one at a time): call "report", "trim" or
//     "timeline" with the package's options, or "deflate": the last trim's
//     copy, raw and as raw DEFLATE data, handed to the zipper under the
//     job's id (its "stash"), so that the workers share the compressing and
//     neither the page's thread nor the browser's process carries the bytes
//     to the zip. The input is {bytes}, the song's ArrayBuffer handed over
//     by the page, or {blob}, the browser's File or Blob, read here.
// Message out: {answers: [{id, results: [{index, result}], last}]}, the
//   answers of the jobs done since the last message, a few milliseconds
//   apart or when the queue is empty (a large song's each call at once, so
//   that its report is shown while its trim runs); last is true on a job's
//   last answer.
//   result is what the package resolves with (a trim's copy as a Blob, or
//   null), {stashed} for a deflate (true once the zipper has it), or
//   {broken: text} where the call failed.

import { load, report, trim, timeline } from './vendor/hushcut/index.js';

const calls = { report, trim, timeline };

// A song of the kinds of events songs hold (a conductor with its tempo,
// meter, key and a system exclusive message; two instruments with a
// pause before and after their chords, controllers and pitch bends), run
// once as the worker starts: the module compiles each of its functions, and
// the browser the script, on the first call that needs it, which would
// otherwise fall on the first songs chosen.
function warmsong() {
  const vlq = (n) => {
    const out = [n & 0x7f];
    while ((n >>>= 7))
      out.unshift(0x80 | (n & 0x7f));
    return out;
  };
  const chunk = (tag, body) => [...tag].map((c) => c.charCodeAt(0))
    .concat([24, 16, 8, 0].map((shift) => (body.length >>> shift) & 0xff), body);
  const end = [0, 0xff, 0x2f, 0];
  const conductor = [
    0, 0xff, 0x03, 4, 0x77, 0x61, 0x72, 0x6d, 0, 0xff, 0x58, 4, 4, 2, 24, 8, 0, 0xff, 0x59, 2, 0, 0,
    0, 0xff, 0x51, 3, 0x07, 0xa1, 0x20, 0, 0xf0, 5, 0x7e, 0x7f, 0x09, 0x01, 0xf7,
    ...vlq(384), 0xff, 0x51, 3, 0x06, 0x1a, 0x80, ...end,
  ];
  const instrument = (channel) => {
    const body = [0, 0xc0 | channel, 5, 0, 0xb0 | channel, 7, 100, 0, 10, 64, ...vlq(192)];
    for (let i = 0; i < 24; ++i) {
      body.push(0x90 | channel, 60 + (i % 12), 80, 0, 64 + (i % 7), 70, ...vlq(48), 60 + (i % 12), 0, 0, 64 + (i % 7), 0);
      if (i % 5 === 0)
        body.push(0, 0xe0 | channel, 0, 0x48, 8, 0xe0 | channel, 0, 0x40, 0, 0xb0 | channel, 1, i, 0, 0xd0 | channel, 30);
      body.push(...vlq(i === 23 ? 192 : 12));
    }
    body.push(0xff, 0x2f, 0);
    return chunk('MTrk', body);
  };
  return new Uint8Array([...chunk('MThd', [0, 1, 0, 3, 0, 96]), ...chunk('MTrk', conductor), ...instrument(0), ...instrument(9)]);
}

async function warmup() {
  await load();
  const song = warmsong();
  const name = 'warm.mid';
  await report(song, { name });
  await report(song, { name, margin_ms: 250, grid: true });
  const { copy } = await trim(song, { name, output: 'warm-trimmed.mid' });
  if (copy) {
    new Blob([copy]);
    await deflated(copy);
  }
}

// Ready before the first song comes; a module that cannot be loaded fails
// each call, which says why.
const warm = warmup().catch(() => {});

let zipper = null;

// The raw DEFLATE data of bytes, in one block: the browser's own
// compressor, much faster than one in JavaScript.
async function deflated(bytes) {
  const stream = new CompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  writer.write(bytes).catch(() => {});
  writer.close().catch(() => {});
  const reader = stream.readable.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done)
      break;
    chunks.push(value);
    size += value.byteLength;
  }
  if (chunks.length === 1)
    return chunks[0];
  const joined = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    joined.set(chunk, at);
    at += chunk.byteLength;
  }
  return joined;
}

// A song's bytes are read ahead, while the song before it runs, where it is
// small; a large one is read in its turn, so that a worker holds one large
// song at a time.
const readahead = 1 << 20;
const queue = [];
let busy = false;

const sizeof = (input) => (input.bytes ? input.bytes.byteLength : input.blob.size);

function reading(job) {
  if (!job.reading && job.calls.some(({ call }) => call !== 'deflate')) {
    job.reading = job.input.bytes ? Promise.resolve(job.input.bytes) : job.input.blob.arrayBuffer();
    // A failed read is the failure of the calls that wait for it.
    job.reading.catch(() => {});
  }
  return job.reading;
}

onmessage = (event) => {
  const message = event.data;
  if (message.zipper) {
    zipper = message.zipper;
    return;
  }
  for (const job of message.jobs)
    queue.push(job);
  if (!busy)
    run();
};

// Answers go out together, so that the page's thread takes many in one
// task.
const gather = 4;
let outbox = [];
let sent = 0;

function answer(message, now) {
  outbox.push(message);
  if (now || !queue.length || performance.now() - sent >= gather) {
    postMessage({ answers: outbox });
    outbox = [];
    sent = performance.now();
  }
}

async function run() {
  busy = true;
  await warm;
  while (queue.length) {
    const job = queue.shift();
    reading(job);
    const next = queue[0];
    if (next && sizeof(next.input) <= readahead)
      reading(next);
    await work(job);
  }
  busy = false;
}

async function work({ id, calls: asked, input, reading: read }) {
  const large = sizeof(input) > readahead;
  let bytes = null;
  let copy = null;
  let results = [];
  for (const [index, { call, options }] of asked.entries()) {
    let result;
    try {
      if (call === 'deflate') {
        result = { stashed: false };
        if (copy && zipper) {
          const packed = await deflated(copy);
          const raw = copy.buffer.byteLength === copy.byteLength ? copy : copy.slice();
          zipper.postMessage({ stash: id, raw, packed }, [raw.buffer, packed.buffer]);
          copy = null;
          result = { stashed: true };
        }
      } else {
        bytes ??= new Uint8Array(await read);
        result = await calls[call](bytes, options);
        if (call === 'trim') {
          copy = result.copy;
          // The browser keeps a Blob's bytes, and may keep them on disk.
          result = { ...result, copy: copy && new Blob([copy], { type: 'audio/midi' }) };
        }
      }
    } catch (failure) {
      result = { broken: `${failure.message || failure}\n` };
    }
    results.push({ index, result });
    const last = index === asked.length - 1;
    if (last || large) {
      answer({ id, results, last }, large);
      results = [];
    }
  }
}
