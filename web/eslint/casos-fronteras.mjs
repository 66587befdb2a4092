// The import boundaries on planted files (never written to the tree): each must be refused by
// the rule or let through, as its line says. Run by scripts/pruebas.d/15-lint.sh.
import { ESLint } from 'eslint';

const casos = [
  ['refused', 'src/voz/Plantado.jsx', "import { subirAdjunto } from '../adjuntos/adjuntos.js'; export default subirAdjunto;"],
  ['refused', 'src/voz/Plantado.test.jsx', "import { vi } from 'vitest'; vi.mock('../adjuntos/enlaces.js');"],
  ['refused', 'src/tareas/Plantado.jsx', "export { default } from '../whatsapp/ranuras.js';"],
  ['refused', 'src/mensajeria/Plantado.js', "export const f = () => import('../tareas/tareas.js');"],
  ['refused', 'src/nucleo/Plantado.js', "export * from '../mensajeria/lista.js';"],
  ['refused', 'src/grupos/Plantado.js', "export * from '../mensajeria/cache.js';"],
  ['refused', 'src/sesion/Plantado.js', "export * from '../tareas/tareas.js';"],
  ['refused', 'src/marco/Plantado.js', "export * from '../../src/Aplicacion.jsx';"],
  [
    'accepted',
    'src/voz/Plantado.jsx',
    "import { useEstado } from '../mensajeria/Ranura.jsx'; import { clienteBackend } from '../nucleo/backend.js';" +
      " import { modeloListo } from './voz.js'; export default [useEstado, clienteBackend, modeloListo];",
  ],
  ['accepted', 'src/tareas/Plantado.test.jsx', "import { nucleoDePrueba } from '../pruebas/nucleo.jsx'; export default nucleoDePrueba;"],
  ['accepted', 'src/Plantado.js', "export * from './tareas/tareas.js';"],
];

const eslint = new ESLint();
let fallos = 0;
for (const [veredicto, archivo, fuente] of casos) {
  const [r] = await eslint.lintText(fuente, { filePath: archivo });
  const otros = r.messages.filter((m) => m.ruleId !== 'fronteras/importaciones');
  const obtenido = otros.length
    ? `failed otherwise: ${otros.map((m) => m.message).join('; ')}`
    : r.messages.length
      ? 'refused'
      : 'accepted';
  if (obtenido !== veredicto) {
    console.error(`boundaries: ${archivo} should be ${veredicto}, was ${obtenido}`);
    fallos++;
  }
}
if (fallos) process.exit(1);
console.log(`boundaries: ${casos.length} planted files judged as expected`);
