// Puts the page's vector module (simd_kernel.wasm) into the page as a script, checked first
// to be what the page may instantiate over the main module's memory: its one import that
// memory, its two loops exported, and no section that writes memory or keeps a stack (no
// globals, data, tables or start):
//   node embed_kernel.cjs simd_kernel.wasm simd_kernel.js
'use strict';
const fs = require('fs');
const [wasmPath, outPath] = process.argv.slice(2);
const bytes = fs.readFileSync(wasmPath);
const fail = (why) => {
  console.error('embed_kernel: ' + wasmPath + ': ' + why);
  process.exit(1);
};
const compiled = new WebAssembly.Module(bytes);
const imported = WebAssembly.Module.imports(compiled).map((i) => i.module + '.' + i.name + ':' + i.kind);
if (imported.join() !== 'env.memory:memory') fail('imports ' + imported.join(', '));
const exported = WebAssembly.Module.exports(compiled).map((e) => e.name).sort();
if (exported.join() !== 'rgba,same') fail('exports ' + exported.join(', '));
const allowed = new Set([0, 1, 2, 3, 7, 10]);  // custom, type, import, function, export, code
for (let at = 8; at < bytes.length;) {
  const id = bytes[at++];
  let size = 0;
  for (let shift = 0;; shift += 7) {
    const b = bytes[at++];
    size |= (b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  if (!allowed.has(id)) fail('has a section of kind ' + id);
  at += size;
}
fs.writeFileSync(outPath + '.part', 'var lightningSimdKernel="' + bytes.toString('base64') + '";\n');
fs.renameSync(outPath + '.part', outPath);
