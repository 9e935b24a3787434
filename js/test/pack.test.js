// The package as a user gets it: `npm pack` here, installed from the tarball
// into a new Node project (its dependencies from the registry), and used
// there on the demo song, compared with the native tool's copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

import { native, root } from './native.js';

function npm(args, cwd) {
  const run = spawnSync('npm', [...args, '--no-audit', '--no-fund'], { cwd, encoding: 'utf8' });
  assert.equal(run.status, 0, `npm ${args.join(' ')}\n${run.stdout}${run.stderr}`);
  return run.stdout;
}

test('npm pack makes a package that a new project installs and uses', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hushcut-pack-'));
  try {
    const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', dir], path.join(root, 'js')));
    const shipped = packed.files.map((file) => file.path).sort();
    assert.deepEqual(shipped, ['LICENSE', 'README.md', 'hushcut.wasm', 'index.d.ts', 'index.js', 'package.json']);

    const project = path.join(dir, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'uses-hushcut', private: true, type: 'module' }));
    npm(['install', path.join(dir, packed.filename)], project);
    fs.copyFileSync(path.join(root, 'demo', 'pauses.mid'), path.join(project, 'pauses.mid'));
    fs.writeFileSync(path.join(project, 'use.js'), [
      "import fs from 'node:fs';",
      "import { trim } from 'hushcut';",
      "const cut = await trim(fs.readFileSync('pauses.mid'), { name: 'pauses.mid', output: 'copy.mid' });",
      "fs.writeFileSync('copy.mid', cut.copy);",
      'process.stdout.write(cut.text);',
      '',
    ].join('\n'));
    const used = spawnSync(process.execPath, ['use.js'], { cwd: project, encoding: 'utf8' });
    assert.equal(used.status, 0, used.stderr);
    const demo = fs.readFileSync(path.join(root, 'demo', 'pauses.mid'));
    const made = native('pauses.mid', demo, ['-both'], 'copy.mid');
    assert.equal(used.stdout, made.stdout);
    assert.deepEqual(fs.readFileSync(path.join(project, 'copy.mid')), made.output);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
