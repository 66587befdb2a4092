import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

// Every family a style sheet names that the web view cannot find costs a fontconfig search for
// each new size and weight of text: at start that was about 100 ms of the first frames. So the
// sheets name only generic families, their own font faces and fonts the set-up installs.
// system-ui and -apple-system count as names: this web view looks them up like any family.
const GENERICAS = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'inherit', 'initial']);
const raiz = resolve(process.cwd(), 'src');

function familiasNombradas(css) {
  const propias = new Set([...css.matchAll(/@font-face\s*{[^}]*font-family:\s*([^;}]+)/g)].map((m) => limpiar(m[1])));
  const nombradas = [...css.replace(/@font-face\s*{[^}]*}/g, '').matchAll(/font-family:\s*([^;}]+)/g)].flatMap((m) =>
    m[1].split(',').map(limpiar),
  );
  return nombradas.filter((f) => !GENERICAS.has(f.toLowerCase()) && !propias.has(f));
}

function limpiar(f) {
  return f
    .replace(/!important/, '')
    .trim()
    .replace(/^['"]|['"]$/g, '');
}

describe('font families of the style sheets', () => {
  it('finds the names a sheet gives, leaving out generic families and its own faces', () => {
    const css = `@font-face { font-family: "icons"; src: url(a.woff2) }
      body { font-family: system-ui, 'Noto Sans', sans-serif; }
      .i { font-family: icons !important; }`;
    expect(familiasNombradas(css)).toEqual(['system-ui', 'Noto Sans']);
  });

  it('names only fonts installed here', () => {
    const instaladas = new Set(
      execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' })
        .split('\n')
        .flatMap((l) => l.split(','))
        .map((f) => f.trim()),
    );
    const iconos = readFileSync(
      createRequire(join(raiz, 'main.jsx')).resolve('bootstrap-icons/font/bootstrap-icons.css'),
      'utf8',
    );
    const css = [
      iconos,
      ...readdirSync(raiz, { recursive: true })
        .filter((n) => n.endsWith('.css'))
        .map((n) => readFileSync(join(raiz, n), 'utf8')),
    ].join('\n');
    const faltan = familiasNombradas(css).filter((f) => !instaladas.has(f));
    expect(faltan).toEqual([]);
  });
});
