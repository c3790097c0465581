// Runs an export of a WASI reactor module (a test program or benchmark of
// the WebAssembly build) under node, with the host's file system and
// environment, and exits with what it gives:
//   node run-wasi.mjs program.wasm EXPORT [NUMBER]
// Reactors, not commands: node 20's V8 can crash as a long-running command
// exits, unwinding through node's exit path.
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';

const [program, name, ...numbers] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: [program], env: process.env, preopens: { '/': '/' } });
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
wasi.initialize(instance);
process.exitCode = instance.exports[name](...numbers.map(Number));
