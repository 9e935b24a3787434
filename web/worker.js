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

// A song of one note after a beat's pause, run once as the worker starts:
// the module compiles its functions, and the browser its script, on their
// first call, which would otherwise fall on the first songs chosen.
const warmsong = new Uint8Array([
  0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60,
  0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 0x0f,
  0x00, 0xc0, 0x00, 0x60, 0x90, 0x3c, 0x40, 0x60, 0x80, 0x3c, 0x00, 0x60, 0xff, 0x2f, 0x00,
]);

async function warmup() {
  await load();
  await report(warmsong, { name: 'warm.mid' });
  const { copy } = await trim(warmsong, { name: 'warm.mid', output: 'warm-trimmed.mid' });
  if (copy)
    await deflated(copy);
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
