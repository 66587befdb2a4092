// The page's own rules on planted files (never written to the tree): the import boundaries, a
// feature's reads of the core's slices, swallowed failures. Each file must be refused by the rule
// its line names, or let through. Run by scripts/pruebas.d/15-lint.sh.
import { ESLint } from 'eslint';

const I = 'fronteras/importaciones';
const S = 'no-restricted-syntax';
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
  ['refused', S, 'src/tareas/Plantado.js', 'export const chats = (estado) => estado.lista.chats;'],
  ['refused', S, 'src/mensajeria/Plantado.js', 'export function f(g) { try { g(); } catch { /* nothing */ } }'],
  ['refused', S, 'src/sesion/Plantado.js', 'export const f = (p) => p.catch(() => {});'],
  ['refused', S, 'src/voz/Plantado.js', 'export const f = (p, g) => p.then(g, () => {});'],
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
    console.error(`page rules: ${archivo} should be ${veredicto}${regla ? ` by ${regla}` : ''}, was ${obtenido}`);
    fallos++;
  }
}
if (fallos) process.exit(1);
console.log(`page rules: ${casos.length} planted files judged as expected`);
