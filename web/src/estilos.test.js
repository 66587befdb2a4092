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

// Every style sheet of the program's own, joined.
function hojasPropias() {
  return readdirSync(raiz, { recursive: true })
    .filter((n) => n.endsWith('.css'))
    .map((n) => readFileSync(join(raiz, n), 'utf8'))
    .join('\n');
}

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
    const css = [iconos, hojasPropias()].join('\n');
    const faltan = familiasNombradas(css).filter((f) => !instaladas.has(f));
    expect(faltan).toEqual([]);
  });
});

// The web view draws without compositing: an element with opacity below 1 is drawn into a
// surface of its own and blended, each time its area is drawn again. Inside a message bubble
// that is one such surface per bubble and piece, for every frame that scrolls the conversation
// (a received message drew 10–15 ms slower with the bubble buttons faded that way). Faded
// pieces inside bubbles take a colour with alpha instead.
function opacidadEnBurbujas(css) {
  const sinAnimaciones = css.replace(/@keyframes[^{]*{(?:[^{}]*{[^}]*})*[^}]*}/g, '');
  return [...sinAnimaciones.matchAll(/([^{}]+){([^}]*)}/g)]
    .filter(([, , cuerpo]) =>
      [...cuerpo.matchAll(/(?:^|[;\s])opacity\s*:\s*([^;]+)/g)].some((v) => parseFloat(v[1]) < 1),
    )
    .flatMap(([, selectores]) => selectores.split(',').map((s) => s.trim()))
    .filter((s) => /\.bubble\b[^\s>+~]*[\s>+~]+\S/.test(s));
}

describe('opacity inside message bubbles', () => {
  it('finds a faded piece inside a bubble, not the bubble itself, an animation or an opaque rule', () => {
    const css = `.bubble .actions button { opacity: .75; }
      .bubble:hover .actions button { opacity: 1; }
      .bubble.pending { opacity: .78; }
      .x, .bubble > .cita { color: red; opacity: 0.5 }
      @keyframes a { 0% { opacity: .3; } 100% { opacity: 1; } }`;
    expect(opacidadEnBurbujas(css)).toEqual(['.bubble .actions button', '.bubble > .cita']);
  });

  it('has none in the style sheets', () => {
    expect(opacidadEnBurbujas(hojasPropias())).toEqual([]);
  });
});
