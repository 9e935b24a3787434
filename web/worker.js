// Runs the hushcut package's calls (vendor/hushcut, from js/) off the page's
// thread: one instance of its WebAssembly module per worker, made on the
// first call, called for every song after it. The page runs a few of these
// workers at once.
//
// Message in:  {id, calls: [{call, options}], input: {name, blob}}
//   the calls one after the other on the same song, read once: call
//   "report", "trim" or "timeline" with the package's options, or
//   "deflate": the raw DEFLATE data of the copy the last trim made, for the
//   zip, so that the workers share the compressing. The input's blob is the
//   browser's File or Blob, read here so that the page's thread never holds
//   the bytes.
// Messages out: for each call {id, index, done: true, last, result}, last
//   true for the last one; result is what the package resolves with (a
//   trim's copy as a Blob, or null), {output} for a deflate (a Blob, or
//   null), or {failure: text} where the call failed.

import { load, report, trim, timeline } from './vendor/hushcut/index.js';
import { deflateSync } from './vendor/fflate.js';

const calls = { report, trim, timeline };

// Ready before the first song comes; a module that cannot be loaded fails
// each call, which says why.
load().catch(() => {});

onmessage = async (event) => {
  const { id, calls: asked, input } = event.data;
  let bytes = null;
  let copy = null;
  for (const [index, { call, options }] of asked.entries()) {
    let result;
    try {
      if (call === 'deflate') {
        result = { output: copy && new Blob([deflateSync(copy, { level: 6 })]) };
      } else {
        bytes ??= new Uint8Array(await input.blob.arrayBuffer());
        result = await calls[call](bytes, options);
        if (call === 'trim') {
          copy = result.copy;
          // The browser keeps a Blob's bytes, and may keep them on disk.
          result = { ...result, copy: copy && new Blob([copy], { type: 'audio/midi' }) };
        }
      }
    } catch (failure) {
      result = { failure: `${failure.message || failure}\n` };
    }
    postMessage({ id, index, done: true, last: index === asked.length - 1, result });
  }
};
