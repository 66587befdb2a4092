// Runs every end-to-end suite (web/e2e/*.test.mjs) with node's test runner, one file at a time:
// each starts its own backend, page and browser.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const carpeta = fileURLToPath(new URL('.', import.meta.url));
const pedidas = process.argv.slice(2);
const suites = readdirSync(carpeta)
  .filter((n) => n.endsWith('.test.mjs'))
  .filter((n) => pedidas.length === 0 || pedidas.some((p) => n.includes(p)))
  .sort()
  .map((n) => carpeta + n);
if (suites.length === 0) {
  console.error('no end-to-end suite matches');
  process.exit(1);
}
const hijo = spawn(process.execPath, ['--test', '--test-concurrency=1', '--test-timeout=600000', ...suites], {
  stdio: 'inherit',
});
hijo.on('exit', (codigo, senal) => process.exit(senal ? 1 : codigo));
