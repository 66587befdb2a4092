// Shared pieces of the end-to-end suites: the page built for a given set of hosts, a
// loopback server for it with the shell's kind of content policy, and Debian's Chromium.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const web = fileURLToPath(new URL('..', import.meta.url));
const ejecutar = promisify(execFile);

export const BANDERAS_CHROMIUM = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Builds the page against the given hosts into a temporary folder; returns that folder.
export async function construirPagina(ajustes) {
  const carpeta = await mkdtemp(join(tmpdir(), 'skiro-e2e-'));
  const perfil = join(carpeta, 'perfil.json');
  await writeFile(perfil, JSON.stringify(ajustes));
  const salida = join(carpeta, 'dist');
  await ejecutar('npx', ['--no-install', 'vite', 'build', '--logLevel', 'warn', '--outDir', salida, '--emptyOutDir'], {
    cwd: web,
    env: { ...process.env, SKIRO_PERFIL_RUTA: perfil },
  });
  return { carpeta, salida, borrar: () => rm(carpeta, { recursive: true, force: true }) };
}

const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// Serves the built folder on loopback with a policy as strict as the shell's: no inline
// script or style, connections only to loopback hosts.
export async function servirPagina(salida) {
  const politica = [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self'",
    "font-src 'self'",
    "img-src 'self' data: blob: http://127.0.0.1:*",
    "media-src 'self' blob: http://127.0.0.1:*",
    "connect-src 'self' http://127.0.0.1:* ws://127.0.0.1:*",
  ].join('; ');
  const servidor = createServer(async (req, res) => {
    const ruta = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const relativa = normalize(ruta === '/' ? '/index.html' : ruta).replace(/^(\.\.[/\\])+/, '');
    try {
      const cuerpo = await readFile(join(salida, relativa));
      res.writeHead(200, {
        'content-type': TIPOS[extname(relativa)] ?? 'application/octet-stream',
        'content-security-policy': politica,
      });
      res.end(cuerpo);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((fin) => servidor.listen(0, '127.0.0.1', fin));
  const { port } = servidor.address();
  return { url: `http://127.0.0.1:${port}`, cerrar: () => new Promise((fin) => servidor.close(fin)) };
}

export function abrirNavegador() {
  return chromium.launch({
    executablePath: process.env.SKIRO_CHROMIUM || '/usr/bin/chromium',
    args: BANDERAS_CHROMIUM,
  });
}

// Collects what the page reports to its console as errors (policy violations included).
export function vigilarErrores(pagina) {
  const errores = [];
  pagina.on('pageerror', (e) => errores.push(String(e)));
  pagina.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Refused/.test(m.text())) errores.push(m.text());
  });
  return errores;
}

// Waits until fn() is truthy, at most `ms`.
export async function esperarQue(fn, ms = 5000, paso = 50) {
  const fin = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > fin) throw new Error('tiempo agotado esperando una condición');
    await new Promise((r) => setTimeout(r, paso));
  }
}
