// Builds the zip of the trimmed copies off the page's thread, as a stream
// that grows while the songs are still being trimmed. Each copy comes with
// its DEFLATE data, made by the worker that trimmed it, so that the
// compressing is shared among the workers; here each copy is read from its
// Blob only for the archive's checksum and size. The zip's bytes are handed
// to the browser as Blobs a few MiB at a time, so that neither the copies nor
// the zip are ever held whole in this worker's memory.
//
// Messages in, for one zip at a time (a new id abandons the zip before):
//   {id, begin: true}, then {id, add: {name, blob, deflated}} for each entry
//   (name its path in the zip, deflated a Blob of blob's raw DEFLATE data,
//   or null to deflate it here), then {id, end: true}.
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
  if (entry.blob.size > readahead)
    return null;
  const reading = Promise.all([entry.blob.arrayBuffer(), entry.deflated && entry.deflated.arrayBuffer()]);
  reading.catch(() => {});
  return reading;
}

async function add(made, { name, blob, deflated }, reading) {
  if (reading) {
    const [raw, packed] = await reading;
    const file = deflated ? new Deflated(name, new Uint8Array(packed)) : new ZipDeflate(name, { level: 6 });
    made.zip.add(file);
    file.push(new Uint8Array(raw), true);
    ++made.count;
    return;
  }
  const file = deflated ? new Deflated(name, new Uint8Array(await deflated.arrayBuffer())) : new ZipDeflate(name, { level: 6 });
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
  if (message.begin) {
    current = begin(message.id);
    return;
  }
  const made = current;
  if (!made || made.id !== message.id)
    return;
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
