// The page's script minified as emcc minifies the script it writes itself (acorn's parse,
// printed by emscripten's own terser without comments or white space), and further: the
// names local to its functions shortened, which nothing outside the script sees (it is one
// function that names the page's globals only as window's):
//   node minify.cjs EMSCRIPTEN_TERSER IN OUT
'use strict';
const fs = require('fs');
const acorn = require('acorn');
const [terserPath, inPath, outPath] = process.argv.slice(2);
const terser = require(terserPath);
const tree = terser.AST_Node.from_mozilla_ast(
    acorn.parse(fs.readFileSync(inPath, 'utf8'), {ecmaVersion: 2021}));
tree.figure_out_scope();
tree.compute_char_frequency();
tree.mangle_names();
fs.writeFileSync(outPath + '.part', tree.print_to_string({beautify: false}) + '\n');
fs.renameSync(outPath + '.part', outPath);
