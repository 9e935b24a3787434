// Runs the page's WebAssembly commands (hushcut and notes) off the page's
// thread, each run a fresh instance with a folder of its own in memory that
// holds the one song it is given, as a terminal run in an empty folder would.
//
// Message in:  {id, program, args, input: {name, bytes}, output}
//   program "hushcut" or "notes", args without the program's name, output
//   the name of a file the run writes (or null).
// Messages out: {id, percent} while the run reads, then
//   {id, done: true, status, stdout, stderr, output: bytes or null}.
import {
  WASI, File, OpenFile, ConsoleStdout, PreopenDirectory, Directory, wasi,
} from './vendor/browser_wasi_shim/index.js';

// The shim's in-memory file grows by exactly the bytes each write adds,
// copying the whole file every time: quadratic for a copy of 20 MB written
// in small blocks. This one keeps spare room and a length of its own; bytes
// beyond the length are always zero.
class GrowingFile extends File {
  constructor(data) {
    super(data);
    this.length = this.data.byteLength;
  }

  get size() {
    return BigInt(this.length);
  }

  bytes() {
    return this.data.slice(0, this.length);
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
    const room = new Uint8Array(Math.max(end, 2 * file.data.byteLength, 65536));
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

  fd_pread(size, offset) {
    const at = Math.min(Number(offset), this.file.length);
    const end = Math.min(at + size, this.file.length);
    return { ret: wasi.ERRNO_SUCCESS, data: this.file.data.slice(at, end) };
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

// A folder whose new files are growing ones.
class SongFolder extends Directory {
  create_entry_for_path(path, isdir) {
    const made = super.create_entry_for_path(path, isdir);
    if (made.entry && !isdir && !(made.entry instanceof GrowingFile)) {
      for (const [name, entry] of this.contents) {
        if (entry === made.entry) {
          made.entry = new GrowingFile(new ArrayBuffer(0));
          this.contents.set(name, made.entry);
          break;
        }
      }
    }
    return made;
  }
}

class SongPreopen extends PreopenDirectory {
  constructor(contents) {
    super('.', []);
    this.dir = new SongFolder(contents);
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

// The tool writes its percentages as "NN %\r", one write each.
const percentage = /^\s*(\d{1,3})\s*%\r$/;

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

async function run(job) {
  const code = await module(job.program);
  const stdout = [];
  const stderr = [];
  const decoder = new TextDecoder();
  const folder = new SongPreopen([
    [job.input.name, new File(job.input.bytes, { readonly: true })],
  ]);
  const fds = [
    new OpenFile(new File([])),
    new ConsoleStdout((bytes) => stdout.push(bytes)),
    new ConsoleStdout((bytes) => {
      stderr.push(bytes);
      const found = percentage.exec(decoder.decode(bytes));
      if (found)
        postMessage({ id: job.id, percent: Number(found[1]) });
    }),
    folder,
  ];
  const system = new WASI([job.program, ...job.args], [], fds);
  let status;
  try {
    const instance = await WebAssembly.instantiate(code, {
      wasi_snapshot_preview1: system.wasiImport,
    });
    status = system.start(instance);
  } catch (failure) {
    // A trap (an assertion's abort) ends the run like a crash in a terminal.
    stderr.push(new TextEncoder().encode(`${job.program} stopped: ${failure}\n`));
    status = 134;
  }
  let output = null;
  if (job.output) {
    const file = folder.dir.contents.get(job.output);
    if (file instanceof GrowingFile)
      output = file.bytes();
    else if (file instanceof File)
      output = file.data.slice();
  }
  return { status, stdout: concat(stdout), stderr: concat(stderr), output };
}

onmessage = async (event) => {
  const job = event.data;
  let result;
  try {
    result = await run(job);
  } catch (failure) {
    result = { status: 127, stdout: '', stderr: `${failure}\n`, output: null };
  }
  postMessage({ id: job.id, done: true, ...result }, result.output ? [result.output.buffer] : []);
};
