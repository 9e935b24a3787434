// The native tool beside the package's tests: HUSHCUT_NATIVE names it (the
// CTest test does), else the build folder's.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const hushcut = path.resolve(process.env.HUSHCUT_NATIVE || path.join(root, 'build', 'tool', 'hushcut'));
const progress = /\d{1,3} *%\r/g;

// Runs the tool in a folder holding only the song under name and an empty
// folder out (for -out): its streams,
// status and the file output it wrote (null for none).
export function native(name, bytes, args, output = null) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hushcut-js-'));
  try {
    fs.writeFileSync(path.join(dir, name), bytes);
    fs.mkdirSync(path.join(dir, 'out'));
    const run = spawnSync(hushcut, [...args, name, ...(output ? [output] : [])], { cwd: dir });
    const made = output && fs.existsSync(path.join(dir, output));
    return {
      status: run.status,
      stdout: run.stdout.toString(),
      stderr: run.stderr.toString().replace(progress, ''),
      output: made ? fs.readFileSync(path.join(dir, output)) : null,
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
