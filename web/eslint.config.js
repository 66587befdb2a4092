// Lint of the page, its tests and scripts: the recommended rules, React's hooks rules and the
// page's import boundaries (eslint/fronteras.js).
import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import { existsSync, readdirSync } from 'node:fs';
import fronteras from './eslint/fronteras.js';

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

// A failure is never swallowed without a word: the best-effort helper says it on the console.
const SIN_FALLOS_MUDOS = [
  {
    selector: 'CatchClause > BlockStatement.body[body.length=0]',
    message: 'An empty catch swallows the failure: use intentar(motivo, …) of nucleo/fallos.js.',
  },
  {
    selector:
      "CallExpression[callee.property.name='catch'] > :matches(ArrowFunctionExpression, FunctionExpression)[body.type='BlockStatement'][body.body.length=0]",
    message: '.catch(() => {}) swallows the failure: use intentar(motivo, promise) of nucleo/fallos.js.',
  },
  {
    selector:
      "CallExpression[callee.property.name='then'][arguments.length=2][arguments.1.body.type='BlockStatement'][arguments.1.body.body.length=0]",
    message: '.then(f, () => {}) swallows the failure: use intentar(motivo, promise.then(f)) of nucleo/fallos.js.',
  },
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
      'fronteras/importaciones': ['error', { publicos: PUBLICOS_MENSAJERIA }],
      'no-restricted-syntax': ['error', ...SIN_FALLOS_MUDOS],
    },
  },
  {
    // A feature reads the core's slices through the core's selectors, never by their shape.
    files: FUNCIONES.map((f) => `src/${f}/**/*.{js,jsx}`),
    ignores: ['**/*.test.{js,jsx}'],
    rules: {
      'no-restricted-syntax': [
        'error',
        ...SIN_FALLOS_MUDOS,
        {
          selector: 'MemberExpression[property.name=/^(sesion|lista|conversacion|compositor|bandeja)$/]',
          message: "A feature reads the messaging core's slices through sel (mensajeria/almacen.js).",
        },
      ],
    },
  },
  // The one place where a failure is let go on purpose.
  { files: ['src/nucleo/fallos.js'], rules: { 'no-restricted-syntax': 'off' } },
  {
    // Tests, their helpers and the scripts run in Node (or in jsdom with Node's globals).
    files: ['**/*.test.{js,jsx}', 'src/**/pruebas/**', 'src/**/*prueba*.js', 'e2e/**', 'bench/**', 'eslint/**', '*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
