// Lint of the page, its tests and scripts: the recommended rules, React's hooks rules and the
// page's own rules (eslint/fronteras.js): import boundaries, a feature's reads of the core's
// state, swallowed failures, the files whose JSDoc types are checked.
import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import { existsSync, readdirSync } from 'node:fs';
import fronteras from './eslint/fronteras.js';
import { SECCIONES_NUCLEO, VALORES_NUCLEO } from './eslint/estado-nucleo.js';

// The feature folders: those with a ranuras.js.
const src = new URL('./src/', import.meta.url);
const FUNCIONES = readdirSync(src, { withFileTypes: true })
  .filter((d) => d.isDirectory() && existsSync(new URL(`${d.name}/ranuras.js`, src)))
  .map((d) => d.name);

// What a feature may import of the messaging core (mensajeria/); the rest is the core's own.
const PUBLICOS_MENSAJERIA = [
  'Ranura.jsx', // useEstado, useExtras, useContextoMensajeria, <Ranura>
  'almacen.js', // the store's shape and its selectors (sel)
  'ModalConfirmacion.jsx',
  'conversacion.js',
  'envio.js',
  'lista.js',
  'texto.js',
];

// The files whose JSDoc types are checked: the core's public modules, its switchboard and slot
// catalogue, every feature's entry and the feature list, nucleo's store and failures.
export const TIPADOS = [
  ...PUBLICOS_MENSAJERIA.map((m) => `src/mensajeria/${m}`),
  'src/mensajeria/tablero.js',
  'src/mensajeria/catalogo.js',
  ...FUNCIONES.map((f) => `src/${f}/ranuras.js`),
  'src/funciones.js',
  'src/nucleo/almacen.js',
  'src/nucleo/fallos.js',
];

export default [
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  {
    files: ['src/**/*.{js,jsx}'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: globals.browser,
    },
    plugins: { 'react-hooks': reactHooks, fronteras },
    rules: {
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'fronteras/importaciones': [
        'error',
        {
          publicos: PUBLICOS_MENSAJERIA,
          // the texts of every folder, merged into the page's dictionaries
          reuniones: [{ archivo: 'nucleo/textos.js', patron: '**/textos.js' }],
        },
      ],
      // A failure is never swallowed without a word: the best-effort helper says it on the console.
      'fronteras/sin-fallos-mudos': 'error',
    },
  },
  {
    // A feature reads the core's state through the core's selectors (sel), never by its shape.
    files: FUNCIONES.map((f) => `src/${f}/**/*.{js,jsx}`),
    ignores: ['**/*.test.{js,jsx}'],
    rules: { 'fronteras/lecturas': ['error', { secciones: SECCIONES_NUCLEO, valores: VALORES_NUCLEO }] },
  },
  { files: TIPADOS, rules: { 'fronteras/ts-check': 'error' } },
  // The one place where a failure is let go on purpose.
  { files: ['src/nucleo/fallos.js'], rules: { 'fronteras/sin-fallos-mudos': 'off' } },
  {
    // Tests, their helpers and the scripts run in Node (or in jsdom with Node's globals).
    files: ['**/*.test.{js,jsx}', 'src/**/pruebas/**', 'src/**/*prueba*.js', 'e2e/**', 'bench/**', 'eslint/**', '*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
