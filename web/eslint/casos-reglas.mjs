// The page's own rules on planted files (never written to the tree): the import boundaries, a
// feature's reads of the core's state, swallowed failures, the files whose types are checked.
// Each file must be refused by the rule its line names, or let through. Then the type check on
// planted changes of real files: each must be refused (or let through) by TypeScript over
// jsconfig.json. Run by scripts/pruebas.d/15-lint.sh.
import { ESLint } from 'eslint';
import { fileURLToPath } from 'node:url';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import { TIPADOS } from '../eslint.config.js';

const I = 'fronteras/importaciones';
const L = 'fronteras/lecturas';
const F = 'fronteras/sin-fallos-mudos';
const T = 'fronteras/ts-check';
const web = fileURLToPath(new URL('..', import.meta.url));
const src = path.join(web, 'src');
const casos = [
  [
    'refused',
    I,
    'src/voz/Plantado.jsx',
    "import { subirAdjunto } from '../adjuntos/adjuntos.js'; export default subirAdjunto;",
  ],
  ['refused', I, 'src/voz/Plantado.test.jsx', "import { vi } from 'vitest'; vi.mock('../adjuntos/enlaces.js');"],
  ['refused', I, 'src/tareas/Plantado.jsx', "export { default } from '../whatsapp/ranuras.js';"],
  ['refused', I, 'src/mensajeria/Plantado.js', "export const f = () => import('../tareas/tareas.js');"],
  ['refused', I, 'src/nucleo/Plantado.js', "export * from '../mensajeria/lista.js';"],
  ['refused', I, 'src/grupos/Plantado.js', "export * from '../mensajeria/cache.js';"],
  ['refused', I, 'src/sesion/Plantado.js', "export * from '../tareas/tareas.js';"],
  ['refused', I, 'src/marco/Plantado.js', "export * from '../../src/Aplicacion.jsx';"],
  ['refused', L, 'src/tareas/Plantado.js', 'export const chats = (estado) => estado.lista.chats;'],
  ['refused', F, 'src/mensajeria/Plantado.js', 'export function f(g) { try { g(); } catch { /* nothing */ } }'],
  ['refused', F, 'src/sesion/Plantado.js', 'export const f = (p) => p.catch(() => {});'],
  ['refused', F, 'src/voz/Plantado.js', 'export const f = (p, g) => p.then(g, () => {});'],
  ['accepted', null, 'src/voz/Plantado.js', 'export const f = (p, g) => p.then(g, () => null);'],
  [
    'accepted',
    null,
    'src/tareas/Plantado.js',
    "import { sel } from '../mensajeria/almacen.js'; export const chats = sel.chats;",
  ],
  [
    'accepted',
    null,
    'src/voz/Plantado.jsx',
    "import { useEstado } from '../mensajeria/Ranura.jsx'; import { clienteBackend } from '../nucleo/backend.js';" +
      " import { modeloListo } from './voz.js'; export default [useEstado, clienteBackend, modeloListo];",
  ],
  [
    'accepted',
    null,
    'src/tareas/Plantado.test.jsx',
    "import { mensajeriaDePrueba } from '../pruebas/mensajeria.jsx'; export default mensajeriaDePrueba;",
  ],
  ['accepted', null, 'src/Plantado.js', "export * from './tareas/tareas.js';"],

  // Every import form resolved to the folder it reaches: root-absolute and disk paths, queries.
  [
    'refused',
    I,
    'src/voz/Plantado.jsx',
    "import { subirAdjunto } from '/src/adjuntos/adjuntos.js'; export default subirAdjunto;",
  ],
  ['refused', I, 'src/grupos/Plantado.js', "export * from '/src/mensajeria/cache.js';"],
  ['refused', I, 'src/nucleo/Plantado.js', `import a from '${src}/marco/Marco.jsx'; export default a;`],
  ['refused', I, 'src/voz/Plantado.js', `import a from '/@fs${src}/adjuntos/adjuntos.js'; export default a;`],
  ['refused', I, 'src/voz/Plantado.js', "import u from '../adjuntos/adjuntos.js?url'; export default u;"],
  ['accepted', null, 'src/grupos/Plantado.js', "import { sel } from '/src/mensajeria/almacen.js'; export default sel;"],
  ['accepted', null, 'src/voz/Plantado.js', "import u from './voz.js?url'; export default u;"],
  // import.meta.glob: each pattern, its base, a wildcard folder
  ['refused', I, 'src/voz/Plantado.js', "export const g = import.meta.glob('../adjuntos/*.js');"],
  ['refused', I, 'src/tareas/Plantado.js', "export const g = import.meta.glob('../*/ranuras.js', { eager: true });"],
  ['refused', I, 'src/voz/Plantado.js', "export const g = import.meta.glob(['./*.jsx', '../busqueda/*.js']);"],
  ['refused', I, 'src/voz/Plantado.js', "export const g = import.meta.glob('./*.js', { base: '../whatsapp' });"],
  ['refused', I, 'src/grupos/Plantado.js', "export const g = import.meta.glob('/src/**/textos.js');"],
  ['refused', I, 'src/voz/Plantado.js', "export const g = import.meta.glob('../../*/adjuntos/*.js');"],
  ['refused', I, 'src/voz/Plantado.js', "export const g = import.meta.glob('**/ranuras.js');"],
  ['refused', I, 'src/mensajeria/Plantado.js', "export const g = import.meta.glob('../mensajeria/../tareas/*.js');"],
  ['refused', I, 'src/nucleo/fallos.js', "// @ts-check\nexport const g = import.meta.glob('../**/textos.js');"],
  ['refused', I, 'src/nucleo/textos.js', "export const g = import.meta.glob('../**/*.js');"],
  ['accepted', null, 'src/nucleo/textos.js', "export const g = import.meta.glob(['../**/textos.js', '!./textos.js']);"],
  ['accepted', null, 'src/voz/Plantado.js', "export const g = import.meta.glob(['./*.css', '../nucleo/*.js']);"],
  ['accepted', null, 'src/Plantado.test.js', "export const g = import.meta.glob('./*/ranuras.js');"],
  // import() of a target written out some other way, or made at run time
  ['refused', I, 'src/voz/Plantado.js', 'export const f = (n) => import(`../adjuntos/${n}.js`);'],
  ['refused', I, 'src/voz/Plantado.js', 'export const f = () => import(`../adjuntos/adjuntos.js`);'],
  ['refused', I, 'src/voz/Plantado.js', "const r = '../adjuntos/adjuntos.js'; export const f = () => import(r);"],
  ['refused', I, 'src/voz/Plantado.js', "export const f = () => import('../adju' + 'ntos/adjuntos.js');"],
  ['refused', I, 'src/voz/Plantado.js', 'export const f = (r) => import(r);'],
  ['refused', I, 'src/mensajeria/Plantado.js', "export const f = (n) => import('../' + n + '/ranuras.js');"],
  ['accepted', null, 'src/voz/Plantado.js', 'export const f = (n) => import(`./modelos/${n}.js`);'],
  ['accepted', null, 'src/Plantado.js', 'export const f = (r) => import(r);'],
  // the other forms that name a file
  ['refused', I, 'src/voz/Plantado.js', "export const u = new URL('../adjuntos/adjuntos.js', import.meta.url);"],
  [
    'refused',
    I,
    'src/voz/Plantado.js',
    "export const w = () => new Worker('/src/adjuntos/compresor.js', { type: 'module' });",
  ],
  [
    'accepted',
    null,
    'src/voz/Plantado.js',
    "export const w = () => new Worker(new URL('./trabajador.js', import.meta.url), { type: 'module' });",
  ],
  [
    'refused',
    I,
    'src/voz/Plantado.test.js',
    "import { vi } from 'vitest'; export const a = vi.importActual('../adjuntos/adjuntos.js');",
  ],
  ['refused', I, 'src/voz/Plantado.test.js', "import { vi } from 'vitest'; vi.doMock('/src/grupos/datos.js');"],
  ['refused', I, 'src/voz/Plantado.test.js', "export const a = require('../adjuntos/adjuntos.js');"],
  ['refused', I, 'src/voz/Plantado.js', "export const a = import.meta.resolve('../adjuntos/adjuntos.js');"],

  // A feature reads the core's state through sel only: not through ctx.m however it is reached.
  ['refused', L, 'src/voz/Plantado.js', 'export const f = (ctx) => ctx.m.chatAbierto;'],
  ['refused', L, 'src/voz/Plantado.js', 'export const f = (ctx) => ctx.m?.mensajes.length;'],
  [
    'refused',
    L,
    'src/voz/Plantado.js',
    'export function f(ctx) { const { chatAbierto } = ctx.m; return chatAbierto; }',
  ],
  ['refused', L, 'src/voz/Plantado.js', 'export function f(ctx) { const { m } = ctx; return m.chats; }'],
  ['refused', L, 'src/voz/Plantado.js', 'export function f(ctx) { const { m: { personas } } = ctx; return personas; }'],
  ['refused', L, 'src/voz/Plantado.js', 'export default { id: "voz", acciones: { f: ({ m }) => m.chatOrigen } };'],
  ['refused', L, 'src/voz/Plantado.js', 'export function f(ctx) { const acciones = ctx.m; return acciones.titulos; }'],
  ['refused', L, 'src/voz/Plantado.js', 'export const f = (ctx, { chats } = ctx.m) => chats;'],
  ['refused', L, 'src/voz/Plantado.js', "export const f = (ctx) => ctx.m['chats'];"],
  ['refused', L, 'src/voz/Plantado.js', "const k = 'chats'; export const f = (ctx) => ctx.m[k];"],
  ['refused', L, 'src/voz/Plantado.js', 'export const f = (ctx, k) => ctx.m[k];'],
  [
    'refused',
    L,
    'src/voz/Plantado.js',
    'export function f(ctx) { const { abrirChat, ...resto } = ctx.m; return [abrirChat, resto]; }',
  ],
  ['refused', L, 'src/voz/Plantado.js', 'const leer = (x) => x.chats; export const f = (ctx) => leer(ctx.m);'],
  ['refused', L, 'src/voz/Plantado.js', 'export const f = (ctx) => ({ ...ctx.m });'],
  ['refused', L, 'src/voz/Plantado.js', 'export const f = (ctx) => ctx.m.selectores.filas(ctx.almacen.leer());'],
  [
    'refused',
    L,
    'src/voz/Plantado.js',
    'export function f(ctx) { const { lista } = ctx.almacen.leer(); return lista; }',
  ],
  ['refused', L, 'src/voz/Plantado.js', "export const f = (estado) => estado['conversacion'];"],
  [
    'refused',
    L,
    'src/voz/Plantado.jsx',
    "import { useEstado } from '../mensajeria/Ranura.jsx'; export const useF = () => useEstado(({ lista }) => lista.chats);",
  ],
  [
    'refused',
    L,
    'src/voz/Plantado.jsx',
    "import { useContextoMensajeria } from '../mensajeria/Ranura.jsx';" +
      ' export function P() { const { m } = useContextoMensajeria(); return m.chats.length; }',
  ],
  [
    'refused',
    L,
    'src/voz/Plantado.jsx',
    "import { createElement } from 'react'; export const f = (ctx, X) => createElement(X, { m: ctx.m });",
  ],
  [
    'accepted',
    null,
    'src/voz/Plantado.js',
    "import { sel } from '../mensajeria/almacen.js';" +
      ' export function f(ctx, chat) { const { abrirChat } = ctx.m; if (!sel.chatAbierto(ctx.almacen.leer())) abrirChat(chat); ctx.m.ponerFila(chat); }',
  ],
  // a component's own properties are its own, whatever their names
  [
    'accepted',
    null,
    'src/voz/Plantado.jsx',
    'export function P({ m, lista }) { return [m.metadata, m.id, lista.length]; }',
  ],
  ['accepted', null, 'src/voz/Plantado.test.js', 'export const f = (n) => n.m.chatAbierto;'],
  ['accepted', null, 'src/mensajeria/Plantado.js', 'export const f = (ctx) => ctx.m.chatAbierto;'],

  // A rejection handler that gives nothing swallows the failure, however it is written.
  ['refused', F, 'src/voz/Plantado.js', 'export const f = (p) => p.catch(() => undefined);'],
  ['refused', F, 'src/voz/Plantado.js', 'export const f = (p) => p.catch(() => void 0);'],
  ['refused', F, 'src/voz/Plantado.js', 'export const f = (p) => p.catch(function () { return; });'],
  ['refused', F, 'src/voz/Plantado.js', 'export const f = (p, g) => p.then(g, () => undefined);'],
  ['refused', F, 'src/voz/Plantado.js', 'const nada = () => {}; export const f = (p) => p.catch(nada);'],
  ['refused', F, 'src/voz/Plantado.js', 'export const f = (p) => p.catch(Function.prototype);'],
  ['refused', F, 'src/voz/Plantado.js', "export const f = (p) => p['catch']((e) => { e; });"],
  ['refused', F, 'src/voz/Plantado.js', 'export function f(g) { try { g(); } catch (e) { void e; } }'],
  ['refused', F, 'src/voz/Plantado.js', 'export function f(g) { try { g(); } catch { return; } }'],
  [
    'accepted',
    null,
    'src/voz/Plantado.js',
    'export const f = (p) => p.catch((e) => { throw new Error("x", { cause: e }); });',
  ],
  ['accepted', null, 'src/voz/Plantado.js', 'export function f(g) { try { return g(); } catch { return null; } }'],
  ['accepted', null, 'src/nucleo/fallos.js', '// @ts-check\nexport const f = (p) => p.catch(() => undefined);'],

  // The core's public modules and the feature entries keep their types checked.
  ['refused', T, 'src/voz/ranuras.js', "export default { id: 'voz' };"],
  ['refused', T, 'src/mensajeria/lista.js', '// @ts-check\n// @ts-nocheck\nexport const x = 1;'],
  ['refused', T, 'src/mensajeria/envio.js', 'export const x = 1;\n// @ts-check\n'],
  ['accepted', null, 'src/voz/ranuras.js', "// @ts-check\n// The voice notes.\nexport default { id: 'voz' };"],
  ['accepted', null, 'src/voz/Plantado.js', 'export const x = 1;'],
];

const eslint = new ESLint();
let fallos = 0;
for (const [veredicto, regla, archivo, fuente] of casos) {
  const [r] = await eslint.lintText(fuente, { filePath: archivo });
  const otros = r.messages.filter((m) => m.ruleId !== regla);
  const obtenido = otros.length
    ? `failed otherwise: ${otros.map((m) => m.message).join('; ')}`
    : r.messages.length
      ? 'refused'
      : 'accepted';
  if (obtenido !== veredicto) {
    console.error(
      `page rules: ${archivo} should be ${veredicto}${regla ? ` by ${regla}` : ''}, was ${obtenido}\n    ${fuente}`,
    );
    fallos++;
  }
}

// The type check: planted changes of real files, each [verdict, file, change of its text].
// A change whose text is not found fails, so that a case never stops planting anything.
function cambiar(texto, de, a) {
  if (!texto.includes(de)) throw new Error(`planted change: «${de}» not found`);
  return texto.replace(de, a);
}
const ajeno = (texto) => `${texto}\n/** @type {number} */\nexport const plantado = 'not a number';\n`;
const tipos = [
  // a misspelt field in a selector, and a misspelt selector in a feature
  ['refused', 'src/mensajeria/almacen.js', (t) => cambiar(t, '(e) => e.lista.chats', '(e) => e.lista.chatz')],
  ['refused', 'src/mensajeria/almacen.js', (t) => cambiar(t, '(e) => e.conversacion.mensajes', '(e) => e.mensajes')],
  ['refused', 'src/busqueda/ranuras.js', (t) => cambiar(t, 'sel.chats(', 'sel.chatz(')],
  // a wrong type anywhere in a file whose types are checked
  ...TIPADOS.map((archivo) => ['refused', archivo, ajeno]),
  // the harness itself: a change that is right passes
  ['accepted', 'src/mensajeria/almacen.js', (t) => `${t}\n/** @type {number} */\nexport const plantado = 1;\n`],
];

const config = ts.getParsedCommandLineOfConfigFile(
  path.join(web, 'jsconfig.json'),
  {},
  {
    ...ts.sys,
    onUnRecoverableConfigFileDiagnostic: (d) => {
      throw new Error(ts.flattenDiagnosticMessageText(d.messageText, '\n'));
    },
  },
);
// The tree's files are read once; each case replaces one of them.
const leidos = new Map();
let anterior;
function diagnosticos(archivo, texto) {
  const host = ts.createCompilerHost(config.options);
  const leer = host.getSourceFile.bind(host);
  host.getSourceFile = (nombre, version, ...resto) => {
    if (path.resolve(nombre) === archivo) return ts.createSourceFile(nombre, texto, version, true);
    if (!leidos.has(nombre)) leidos.set(nombre, leer(nombre, version, ...resto));
    return leidos.get(nombre);
  };
  const programa = ts.createProgram({
    rootNames: config.fileNames,
    options: config.options,
    host,
    oldProgram: anterior,
  });
  anterior = programa;
  const sf = programa.getSourceFile(archivo);
  if (!sf) throw new Error(`${archivo} is not in jsconfig.json's files`);
  return [...programa.getSyntacticDiagnostics(sf), ...programa.getSemanticDiagnostics(sf)];
}
for (const [veredicto, relativo, cambio] of tipos) {
  const archivo = path.join(web, relativo);
  const d = diagnosticos(archivo, cambio(readFileSync(archivo, 'utf8')));
  const obtenido = d.length ? 'refused' : 'accepted';
  if (obtenido !== veredicto) {
    const texto = d.map((x) => ts.flattenDiagnosticMessageText(x.messageText, ' ')).join('; ');
    console.error(`type check: planted ${relativo} should be ${veredicto}, was ${obtenido} ${texto}`);
    fallos++;
  }
}

if (fallos) process.exit(1);
console.log(
  `page rules: ${casos.length} planted files judged as expected; type check: ${tipos.length} planted changes`,
);
