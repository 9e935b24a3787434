// Runs the page's WebAssembly commands (hushcut and notes) off the page's
// thread, each run a fresh instance with a folder of its own in memory that
// holds the one song it is given, as a terminal run in an empty folder would.
// The page runs a few of these workers at once.
//
// Message in:  {id, runs: [{program, args, output, folder}], input: {name, blob}}
//   the runs one after the other on the same song, read once: program
//   "hushcut" or "notes", args without the program's name, output the name
//   of a file the run writes (or null), folder the name of a folder made
//   beside the song for the run to write below (as -out DIR wants one that
//   is there), or none; or program "deflate": the raw
//   DEFLATE data of the file the last run with an output wrote, for the zip, so
//   that the workers share the compressing. The input's name is a path
//   (a/b/x.mid) at which the song lies in the folder, its blob the
//   browser's File or Blob, read here so that the page's thread never holds
//   the bytes.
// Messages out: {id, index, percent} while run number index reads, then for
//   each run {id, index, done: true, last, status, stdout, stderr, output: a
//   Blob or null}, last true for the last one.

import {
  WASI, File, OpenFile, ConsoleStdout, PreopenDirectory, Directory, wasi,
} from './vendor/browser_wasi_shim/index.js';
import { deflateSync } from './vendor/fflate.js';

// The shim's in-memory file grows by exactly the bytes each write adds,
// copying the whole file every time: quadratic for a copy of 20 MB written
// in small blocks, and copies out every block read. This one keeps spare
// room and a length of its own (bytes beyond the length are always zero),
// and reads without copying.
class GrowingFile extends File {
  constructor(data, options) {
    super(data, options);
    this.length = this.data.byteLength;
  }

  get size() {
    return BigInt(this.length);
  }

  path_open(oflags, rights, fdflags) {
    const opened = super.path_open(oflags, rights, fdflags);
    if (!opened.fd_obj)
      return opened;
    if (oflags & wasi.OFLAGS_TRUNC)
      this.length = 0;
    const file = new GrowingOpenFile(this);
    if (fdflags & wasi.FDFLAGS_APPEND)
      file.file_pos = BigInt(this.length);
    return { ret: opened.ret, fd_obj: file };
  }
}

class GrowingOpenFile extends OpenFile {
  reserve(end) {
    const file = this.file;
    if (end <= file.data.byteLength)
      return;
    const room = new Uint8Array(Math.max(end, Math.ceil(1.5 * file.data.byteLength), 65536));
    room.set(file.data.subarray(0, file.length));
    file.data = room;
  }

  fd_write(data) {
    const result = this.fd_pwrite(data, this.file_pos);
    this.file_pos += BigInt(result.nwritten);
    return result;
  }

  fd_pwrite(data, offset) {
    if (this.file.readonly)
      return { ret: wasi.ERRNO_BADF, nwritten: 0 };
    const at = Number(offset);
    const end = at + data.byteLength;
    this.reserve(end);
    this.file.data.set(data, at);
    if (end > this.file.length)
      this.file.length = end;
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.byteLength };
  }

  fd_read(size) {
    const result = this.fd_pread(size, this.file_pos);
    this.file_pos += BigInt(result.data.length);
    return result;
  }

  // A view, not a copy: the shim copies it into the instance's memory.
  fd_pread(size, offset) {
    const at = Math.min(Number(offset), this.file.length);
    const end = Math.min(at + size, this.file.length);
    return { ret: wasi.ERRNO_SUCCESS, data: this.file.data.subarray(at, end) };
  }

  fd_seek(offset, whence) {
    if (whence !== wasi.WHENCE_END)
      return super.fd_seek(offset, whence);
    const to = BigInt(this.file.length) + offset;
    if (to < 0n)
      return { ret: wasi.ERRNO_INVAL, offset: 0n };
    this.file_pos = to;
    return { ret: wasi.ERRNO_SUCCESS, offset: to };
  }

  fd_filestat_set_size(size) {
    const length = Number(size);
    if (length > this.file.length)
      this.reserve(length);
    else
      this.file.data.fill(0, length, this.file.length);
    this.file.length = length;
    return wasi.ERRNO_SUCCESS;
  }

  fd_allocate(offset, len) {
    const end = Number(offset + len);
    if (end > this.file.length) {
      this.reserve(end);
      this.file.length = end;
    }
    return wasi.ERRNO_SUCCESS;
  }
}

// A folder whose new files, at any depth below it, are growing ones, with
// room for a copy of the song from the start.
class SongFolder extends Directory {
  constructor(contents, room) {
    super(contents);
    this.room = room;
  }

  create_entry_for_path(path, isdir) {
    const made = super.create_entry_for_path(path, isdir);
    if (made.entry && !isdir && !(made.entry instanceof GrowingFile)) {
      // The folder that the file was made in, as the shim finds it.
      const parts = [];
      for (const part of path.split('/')) {
        if (part === '..')
          parts.pop();
        else if (part !== '' && part !== '.')
          parts.push(part);
      }
      const name = parts.pop();
      let folder = this;
      for (const part of parts)
        folder = folder.contents.get(part);
      made.entry = new GrowingFile(new ArrayBuffer(0));
      made.entry.data = new Uint8Array(this.room);
      folder.contents.set(name, made.entry);
    }
    return made;
  }
}

class SongPreopen extends PreopenDirectory {
  constructor(contents, room) {
    super('.', []);
    this.dir = new SongFolder(contents, room);
  }
}

const modules = new Map();

async function module(program) {
  if (!modules.has(program)) {
    const response = await fetch(`${program}.wasm`);
    if (!response.ok)
      throw new Error(`${program}.wasm: ${response.status} ${response.statusText}`);
    modules.set(program, await WebAssembly.compile(await response.arrayBuffer()));
  }
  return modules.get(program);
}

// The tool writes its percentages as "NN %\r", one write each. The page
// hears of one every tenth of a second at most: a small song's run is over
// before, and a message for each percent of hundreds of runs would keep the
// page's thread busy.
const percentage = /^\s*(\d{1,3})\s*%\r$/;
const progressevery = 100;

function concat(chunks) {
  let length = 0;
  for (const chunk of chunks)
    length += chunk.byteLength;
  const all = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(all);
}

// The folder's contents with the song at its path, each folder on the way
// made.
function contents(path, bytes) {
  const parts = path.split('/').filter((part) => part !== '' && part !== '.');
  // Over the bytes themselves, read by every run of the song, not a copy.
  let entry = [parts.pop(), new GrowingFile(bytes.buffer, { readonly: true })];
  while (parts.length)
    entry = [parts.pop(), new Directory([entry])];
  return [entry];
}

// Every run is a fresh instance with a memory of its own, and the browser
// reserves room for each memory until its instance is collected. The workers
// share that room, and one worker cannot collect another's: when it is
// short, the instantiation fails with a RangeError until the others' garbage
// goes, so it is tried again a little later rather than failing the song.
const instancetries = 20;

async function instantiate(code, imports) {
  for (let tried = 1; ; ++tried) {
    try {
      return await WebAssembly.instantiate(code, imports);
    } catch (failure) {
      if (!(failure instanceof RangeError) || tried === instancetries)
        throw failure;
      await new Promise((resolve) => setTimeout(resolve, 10 * tried));
    }
  }
}

async function run(id, index, job, name, bytes) {
  const code = await module(job.program);
  const stdout = [];
  const stderr = [];
  const decoder = new TextDecoder();
  const entries = contents(name, bytes);
  if (job.folder && !entries.some(([entry]) => entry === job.folder))
    entries.push([job.folder, new Directory([])]);
  const folder = new SongPreopen(entries, bytes.byteLength + 65536);
  let told = performance.now();
  const fds = [
    new OpenFile(new File([])),
    new ConsoleStdout((bytes) => stdout.push(bytes)),
    new ConsoleStdout((bytes) => {
      stderr.push(bytes);
      const found = percentage.exec(decoder.decode(bytes));
      const now = performance.now();
      if (found && now - told >= progressevery) {
        told = now;
        postMessage({ id, index, percent: Number(found[1]) });
      }
    }),
    folder,
  ];
  // The shim logs every call on the console unless told not to.
  const system = new WASI([job.program, ...job.args], [], fds, { debug: false });
  let status;
  try {
    const instance = await instantiate(code, { wasi_snapshot_preview1: system.wasiImport });
    status = system.start(instance);
  } catch (failure) {
    // A trap (an assertion's abort) ends the run like a crash in a terminal.
    stderr.push(new TextEncoder().encode(`${job.program} stopped: ${failure}\n`));
    status = 134;
  }
  let output = null;
  let data = null;
  const file = job.output ? folder.dir.contents.get(job.output) : null;
  if (file instanceof File) {
    data = file instanceof GrowingFile ? file.data.subarray(0, file.length) : file.data;
    // The browser keeps a Blob's bytes, and may keep them on disk.
    output = new Blob([data], { type: 'audio/midi' });
  }
  return { status, stdout: concat(stdout), stderr: concat(stderr), output, data };
}

onmessage = async (event) => {
  const { id, runs, input } = event.data;
  let bytes = null;
  let written = null;
  for (const [index, job] of runs.entries()) {
    let result;
    try {
      if (job.program === 'deflate') {
        result = { status: 0, stdout: '', stderr: '', output: written && new Blob([deflateSync(written, { level: 6 })]) };
      } else {
        bytes ??= new Uint8Array(await input.blob.arrayBuffer());
        const { data, ...ran } = await run(id, index, job, input.name, bytes);
        result = ran;
        if (job.output)
          written = ran.status === 0 ? data : null;
      }
    } catch (failure) {
      result = { status: 127, stdout: '', stderr: `${failure}\n`, output: null };
    }
    postMessage({ id, index, done: true, last: index === runs.length - 1, ...result });
  }
};
