// hushcut for JavaScript: the song run of the hushcut tool, compiled to
// WebAssembly from the tool's own sources, in browsers and in Node. One
// instance of the module per JavaScript realm (a page, a worker, a Node
// process), made on the first call and called for every song after it.
// index.d.ts describes the calls and their results.
import { WASI, OpenFile, File, ConsoleStdout } from '@bjorn3/browser_wasi_shim';

const wasmurl = new URL('./hushcut.wasm', import.meta.url);

// Browsers fetch the module beside this file; Node reads it from disk.
async function compile() {
  if (wasmurl.protocol === 'file:' && typeof process === 'object' && process.versions && process.versions.node) {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(wasmurl));
  }
  const response = await fetch(wasmurl);
  if (!response.ok)
    throw new Error(`${wasmurl}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

let code = null;
let made = null;

// The instance, made once. The module reads and writes nothing of its own:
// what it would print (nothing, short of a failed assertion) goes to the
// console.
async function instance() {
  code ??= compile();
  made ??= (async () => {
    const fds = [
      new OpenFile(new File([])),
      ConsoleStdout.lineBuffered((line) => console.log(line)),
      ConsoleStdout.lineBuffered((line) => console.error(line)),
    ];
    const system = new WASI(['hushcut'], [], fds, { debug: false });
    const running = await WebAssembly.instantiate(await code, { wasi_snapshot_preview1: system.wasiImport });
    system.initialize(running);
    const exports = running.exports;
    if (exports.hushcut_max_margin() !== limits.margin_ms[1] || exports.hushcut_max_threads() !== limits.threads[1])
      throw new Error('hushcut.wasm has other limits than index.js: the package was put together from two builds');
    return exports;
  })();
  try {
    return await made;
  } catch (failure) {
    made = null;
    code = null;
    throw failure;
  }
}

// Makes the instance ahead of the first call (which would make it
// otherwise), so that a program can have it ready before songs come.
export async function load() {
  await instance();
}

// The module's limits, as the tool has them (kMaxMargin, kMaxThreads).
export const limits = Object.freeze({
  margin_ms: Object.freeze([0, 3600000]),
  threads: Object.freeze([1, 1024]),
});

// ---------------------------------------------------------------------------
// The arguments

const typename = (value) => (value === null ? 'null' : Array.isArray(value) ? 'an array'
  : typeof value === 'object' ? (value.constructor && value.constructor.name) || 'an object' : typeof value);

function songbytes(bytes) {
  let view;
  if (bytes instanceof Uint8Array)
    view = bytes;
  else if (bytes instanceof ArrayBuffer)
    view = new Uint8Array(bytes);
  else
    throw new TypeError(`bytes must be a Uint8Array or an ArrayBuffer, not ${typename(bytes)}`);
  if (view.byteLength > 0x7fffffff)
    throw new RangeError(`bytes: a song of at most 2147483647 bytes, not ${view.byteLength}`);
  return view;
}

function optionsof(options, known) {
  if (options === undefined || options === null)
    return {};
  if (typeof options !== 'object' || Array.isArray(options))
    throw new TypeError(`options must be an object, not ${typename(options)}`);
  for (const key of Object.keys(options)) {
    if (!known.includes(key))
      throw new TypeError(`unknown option ${key} (the options are ${known.join(', ')})`);
  }
  return options;
}

function text(value, what, fallback) {
  if (value === undefined)
    return fallback;
  if (typeof value !== 'string')
    throw new TypeError(`${what} must be a string, not ${typename(value)}`);
  if (value.includes('\0'))
    throw new RangeError(`${what}: embedded null character`);
  return value;
}

function flag(value, what, fallback) {
  if (value === undefined)
    return fallback;
  if (typeof value !== 'boolean')
    throw new TypeError(`${what} must be a boolean, not ${typename(value)}`);
  return value;
}

function integer(value, what, [low, high]) {
  if (typeof value !== 'number' || !Number.isInteger(value))
    throw new TypeError(`${what} must be an integer, not ${typeof value === 'number' ? value : typename(value)}`);
  if (value < low || value > high)
    throw new RangeError(`${what} must be from ${low} to ${high}, not ${value}`);
  return value;
}

// -1 for no margin.
function margin(value) {
  return value === undefined || value === null ? -1 : integer(value, 'margin_ms', limits.margin_ms);
}

// The name that messages give a song when none is given.
const bytesname = '<bytes>';

// A copy's name: the song's, less .mid or .midi, with -trimmed.mid.
function copyname(name) {
  return `${name.replace(/\.midi?$/i, '')}-trimmed.mid`;
}

// ---------------------------------------------------------------------------
// The calls

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Runs one call with the song and the strings copied into the module's
// memory: the result's words (index.d.ts of hushcut_js.cpp), read before
// anything else runs.
async function call(name, bytes, strings, numbers, read) {
  const exports = await instance();
  const taken = [];
  const put = (data) => {
    const at = exports.malloc(Math.max(1, data.byteLength));
    if (!at)
      throw new RangeError('the song does not fit into the module\'s memory');
    taken.push(at);
    new Uint8Array(exports.memory.buffer, at, data.byteLength).set(data);
    return at;
  };
  try {
    const at = put(bytes);
    const named = strings.map((s) => put(encoder.encode(`${s}\0`)));
    let words;
    try {
      words = exports[name](at, bytes.byteLength, ...named, ...numbers);
    } catch (failure) {
      // A trap leaves the instance as it was when it stopped: the next call
      // makes a new one.
      made = null;
      throw new Error(`hushcut stopped: ${failure.message || failure}`);
    }
    const memory = exports.memory.buffer;
    const word = new Uint32Array(memory, words, 10);
    const part = (i) => new Uint8Array(memory, word[2 * i], word[2 * i + 1]);
    return read({
      string: (i) => decoder.decode(part(i)),
      bytes: (i) => (word[2 * i] ? part(i).slice() : null),
      failure: () => failurekinds[exports.hushcut_failure()] ?? null,
    });
  } finally {
    for (const at of taken)
      exports.free(at);
  }
}

// The kinds of failure, in the order of the tool's Failure; none is null.
const failurekinds = [null, 'refused', 'unopened', 'notmidi', 'damaged', 'nobars', 'copy'];

const reportoptions = ['name', 'margin_ms', 'grid'];
const trimoptions = ['name', 'output', 'start', 'end', 'margin_ms', 'grid'];
const timelineoptions = ['scale', 'columns'];

// Each call checks its arguments before the promise is made, so that a wrong
// one rejects it with the TypeError or RangeError that says which.
function checked(check) {
  try {
    return check();
  } catch (failure) {
    return { failure };
  }
}

export function report(bytes, options) {
  const args = checked(() => {
    const o = optionsof(options, reportoptions);
    return { song: songbytes(bytes), name: text(o.name, 'name', bytesname), margin: margin(o.margin_ms), grid: flag(o.grid, 'grid', false) };
  });
  if (args.failure)
    return Promise.reject(args.failure);
  return call('hushcut_report', args.song, [args.name], [args.margin, args.grid ? 1 : 0], (r) => ({
    json: JSON.parse(r.string(0)),
    text: r.string(1),
    messages: r.string(2),
    failure: r.failure(),
  }));
}

export function trim(bytes, options) {
  const args = checked(() => {
    const o = optionsof(options, trimoptions);
    const name = text(o.name, 'name', bytesname);
    const start = flag(o.start, 'start', true);
    const end = flag(o.end, 'end', true);
    if (!start && !end)
      throw new RangeError('start and end are both false: there is nothing to trim');
    return {
      song: songbytes(bytes), name, output: text(o.output, 'output', copyname(name)), start, end,
      margin: margin(o.margin_ms), grid: flag(o.grid, 'grid', false),
    };
  });
  if (args.failure)
    return Promise.reject(args.failure);
  return call('hushcut_trim', args.song, [args.name, args.output],
    [args.start ? 1 : 0, args.end ? 1 : 0, args.margin, args.grid ? 1 : 0], (r) => ({
      copy: r.bytes(3),
      json: JSON.parse(r.string(0)),
      text: r.string(1),
      messages: r.string(2),
      failure: r.failure(),
    }));
}

// The module's listing (hushcut_js.cpp) as objects.
function parsetimeline(listing, scale, columns) {
  const notes = { format: 0, tracks: 0, division: 0, end: -1, count: 0, scale, columns, runs: [] };
  const tempo = { unitspersecond: 1, stretches: [] };
  const bars = [];
  for (const line of listing.split('\n')) {
    const f = line.split(' ');
    switch (f[0]) {
      case 'H':
        notes.format = Number(f[1]);
        notes.tracks = Number(f[2]);
        notes.division = Number(f[3]);
        break;
      case 'E':
        notes.end = Math.max(notes.end, Number(f[1]));
        break;
      case 'C':
        notes.count = Number(f[1]);
        break;
      case 'R':
        notes.runs.push({ key: Number(f[1]), first: Number(f[2]), last: Number(f[3]), channel: Number(f[4]) });
        break;
      case 'U':
        tempo.unitspersecond = Number(f[1]);
        break;
      case 'M':
        tempo.stretches.push({ tick: Number(f[1]), units: Number(f[2]), unitspertick: Number(f[3]) });
        break;
      case 'B':
        bars.push(Number(f[1]));
        break;
      default:
        break;
    }
  }
  return { notes, tempo, bars };
}

export function timeline(bytes, options) {
  const args = checked(() => {
    const o = optionsof(options, timelineoptions);
    if (o.scale === undefined)
      throw new TypeError('scale must be given: the tick at the grid\'s right edge (the song\'s end)');
    return {
      song: songbytes(bytes),
      scale: integer(o.scale, 'scale', [0, 0xffffffff]),
      columns: o.columns === undefined ? 2048 : integer(o.columns, 'columns', [1, 8192]),
    };
  });
  if (args.failure)
    return Promise.reject(args.failure);
  return call('hushcut_timeline', args.song, [], [args.scale, args.columns],
    (r) => parsetimeline(r.string(4), args.scale, args.columns));
}
