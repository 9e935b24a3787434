// Builds the zip of the trimmed copies off the page's thread, as a stream
// that grows while the songs are still being trimmed. Each copy comes with
// its DEFLATE data straight from the worker that trimmed it (worker.js),
// through a port of its own, so that the compressing is shared among the
// workers and the bytes cross no other thread; here the copy's raw bytes
// give only the archive's checksum and size. The zip's bytes are handed to
// the browser as Blobs a few MiB at a time, so that the zip is never held
// whole in this worker's memory.
//
// Messages in:
//   {port}: a port to one of the workers, which sends on it
//     {stash: key, raw, packed}: a copy and its raw DEFLATE data, kept
//     under key until an entry takes it or the page lets it go.
//   {forget: [key...]}: stashed copies the page will not add.
//   For one zip at a time (a new id abandons the zip before): {id, begin:
//   true}, then {id, add: {name, blob, stash}} for each entry (name its path
//   in the zip; stash the key of the copy sent by a worker, or null to read
//   blob and deflate it here), then {id, end: true}.
// Message out: {id, zip: a Blob, count} or {id, error: text}.
import { Zip, ZipDeflate, ZipPassThrough } from './vendor/fflate.js';

// An entry deflated beforehand, as fflate's documentation has it: the raw
// bytes pushed give the checksum and the size, the deflated ones are the
// entry's data.
class Deflated extends ZipPassThrough {
  constructor(name, data) {
    super(name);
    this.compression = 8;
    this.data = data;
  }

  // The archive keeps its entries to the end, for its directory: the data
  // is let go once it is written.
  process(chunk, final) {
    if (!final)
      return;
    const data = this.data;
    this.data = null;
    this.ondata(null, data, true);
  }
}

const gather = 4 << 20;
let current = null;

// The copies sent by the workers, by key: the data, or the promise an entry
// that came first waits on.
const stashed = new Map();
const awaited = new Map();
// Let go by the page before they came.
const forgotten = new Set();

function stashin({ stash, raw, packed }) {
  if (forgotten.delete(stash))
    return;
  const waiting = awaited.get(stash);
  if (waiting) {
    awaited.delete(stash);
    waiting({ raw, packed });
  } else {
    stashed.set(stash, { raw, packed });
  }
}

function forget(key) {
  if (!stashed.delete(key))
    forgotten.add(key);
}

// The workers send a copy before they tell the page of it, but on another
// channel: an entry may come first and waits for its copy.
function stashout(key) {
  const data = stashed.get(key);
  if (data) {
    stashed.delete(key);
    return Promise.resolve(data);
  }
  return new Promise((resolve) => awaited.set(key, resolve));
}

function begin(id) {
  const made = { id, count: 0, parts: [], pending: [], size: 0, chain: Promise.resolve() };
  made.finished = new Promise((resolve, reject) => {
    made.zip = new Zip((error, chunk, final) => {
      if (error) {
        reject(error);
        return;
      }
      made.pending.push(chunk);
      made.size += chunk.byteLength;
      if (made.size >= gather || final) {
        made.parts.push(new Blob(made.pending));
        made.pending = [];
        made.size = 0;
      }
      if (final)
        resolve();
    });
  });
  made.finished.catch(() => {});
  return made;
}

// A small entry's bytes are read as soon as it comes, while the entries
// before it are still being added (only the adding keeps their order); a
// large one's are read in their turn, a chunk at a time.
const readahead = 256 << 10;

function read(entry) {
  if (entry.stash !== null && entry.stash !== undefined) {
    return stashout(entry.stash).then(({ raw, packed }) => [raw, packed]);
  }
  if (entry.blob.size > readahead)
    return null;
  const reading = Promise.all([entry.blob.arrayBuffer(), null]);
  reading.catch(() => {});
  return reading;
}

async function add(made, { name, blob }, reading) {
  if (reading) {
    const [raw, packed] = await reading;
    const file = packed ? new Deflated(name, packed) : new ZipDeflate(name, { level: 6 });
    made.zip.add(file);
    file.push(raw instanceof Uint8Array ? raw : new Uint8Array(raw), true);
    ++made.count;
    return;
  }
  const file = new ZipDeflate(name, { level: 6 });
  made.zip.add(file);
  const reader = blob.stream().getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done)
      break;
    file.push(value);
  }
  file.push(new Uint8Array(0), true);
  ++made.count;
}

onmessage = (event) => {
  const message = event.data;
  if (message.port) {
    message.port.onmessage = (sent) => stashin(sent.data);
    return;
  }
  if (message.forget) {
    message.forget.forEach(forget);
    return;
  }
  if (message.begin) {
    current = begin(message.id);
    return;
  }
  const made = current;
  if (!made || made.id !== message.id) {
    // An entry of a zip that failed takes nothing: its copy is let go.
    if (message.add && message.add.stash !== null && message.add.stash !== undefined)
      forget(message.add.stash);
    return;
  }
  const reading = message.add && read(message.add);
  made.chain = made.chain.then(async () => {
    if (current !== made)
      return;
    if (message.add)
      await add(made, message.add, reading);
    if (message.end) {
      made.zip.end();
      await made.finished;
      if (current === made) {
        current = null;
        postMessage({ id: made.id, zip: new Blob(made.parts, { type: 'application/zip' }), count: made.count });
      }
    }
  }).catch((failure) => {
    if (current === made) {
      current = null;
      postMessage({ id: made.id, error: String((failure && failure.message) || failure) });
    }
  });
};
