// Lint of the page, its tests and scripts: the recommended rules, React's hooks rules and the
// page's import boundaries (eslint/fronteras.js).
import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import fronteras from './eslint/fronteras.js';

// What a feature may import of the messaging core (mensajeria/); the rest is the core's own.
const PUBLICOS_MENSAJERIA = [
  'Ranura.jsx', // useEstado, useExtras, useNucleo, <Ranura>
  'almacen.js', // the store's shape and its selectors (sel)
  'ModalConfirmacion.jsx',
  'conversacion.js',
  'envio.js',
  'lista.js',
  'texto.js',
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
    },
  },
  {
    // Tests, their helpers and the scripts run in Node (or in jsdom with Node's globals).
    files: ['**/*.test.{js,jsx}', 'src/**/pruebas/**', 'src/**/*prueba*.js', 'e2e/**', 'bench/**', 'eslint/**', '*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
