// Runs the hushcut package's calls (vendor/hushcut, from js/) off the page's
// thread: one instance of its WebAssembly module per worker, made on the
// first call, called for every song after it. The page runs a few of these
// workers at once.
//
// Message in:  {id, calls: [{call, options}], input: {blob}}
//   the calls one after the other on the same song, read once (songs in
//   the order they came, one at a time): call
//   "report", "trim" or "timeline" with the package's options, or
//   "deflate": the raw DEFLATE data of the copy the last trim made, for the
//   zip, so that the workers share the compressing. The input's blob is the
//   browser's File or Blob, read here so that the page's thread never holds
//   the bytes.
// Messages out: for each call {id, index, done: true, last, result}, last
//   true for the last one; result is what the package resolves with (a
//   trim's copy as a Blob, or null), {output} for a deflate (a Blob, or
//   null), or {broken: text} where the call failed; free: true on the
//   message after which the worker goes on to its next song.

import { load, report, trim, timeline } from './vendor/hushcut/index.js';

const calls = { report, trim, timeline };

// Ready before the first song comes; a module that cannot be loaded fails
// each call, which says why.
load().catch(() => {});

// The raw DEFLATE data of bytes, as a Blob: the browser's own compressor,
// much faster than one in JavaScript, and working while the next song runs.
async function deflated(bytes) {
  const stream = new CompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  writer.write(bytes).catch(() => {});
  writer.close().catch(() => {});
  const reader = stream.readable.getReader();
  const chunks = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done)
      return new Blob(chunks);
    chunks.push(value);
  }
}

// The songs one after the other, each read as soon as it comes, so that the
// next one is in memory when the one before is done.
let turn = Promise.resolve();

onmessage = (event) => {
  const { id, calls: asked, input } = event.data;
  const reading = asked.some(({ call }) => call !== 'deflate') ? input.blob.arrayBuffer() : null;
  // A failed read is the failure of the calls that wait for it.
  reading?.catch(() => {});
  turn = turn.then(() => work(id, asked, reading));
};

async function work(id, asked, reading) {
  let bytes = null;
  let copy = null;
  for (const [index, { call, options }] of asked.entries()) {
    const last = index === asked.length - 1;
    let result;
    try {
      if (call === 'deflate') {
        result = { output: copy && await deflated(copy) };
      } else {
        bytes ??= new Uint8Array(await reading);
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
    // A copy that only the deflate waits for lets the worker go on: the
    // next song starts while the browser compresses it.
    const handoff = call === 'trim' && copy && index === asked.length - 2 && asked[index + 1].call === 'deflate';
    postMessage({ id, index, done: true, last, result, free: last || handoff });
    if (handoff) {
      deflated(copy).then((output) => ({ output }), (failure) => ({ broken: `${failure.message || failure}\n` }))
        .then((deflate) => postMessage({ id, index: index + 1, done: true, last: true, result: deflate }));
      return;
    }
  }
}
