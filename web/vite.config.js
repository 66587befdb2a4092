import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The settings of the build profile (configuracion/perfiles/<SKIRO_PERFIL>.json) that the
// page needs; nothing else of the profile reaches the bundle.
// SKIRO_PERFIL_RUTA (a profile file elsewhere) is for the end-to-end tests, whose stand-in
// backend listens on ports chosen at run time.
function leerAjustes(perfil, construccion) {
  const ruta =
    process.env.SKIRO_PERFIL_RUTA ||
    fileURLToPath(new URL(`../configuracion/perfiles/${perfil}.json`, import.meta.url));
  const p = JSON.parse(readFileSync(ruta, 'utf8'));
  const claves = [
    'urlBackend',
    'claveBackend',
    'apiSkiro',
    'servicioAsistente',
    'sitio',
    'urlInstaladorLinux',
    'espacioRemitentes',
  ];
  const ajustes = {};
  for (const k of claves) {
    const v = p[k];
    if (typeof v !== 'string' || v === '' || (construccion && v === 'CAMBIAR')) {
      throw new Error(`perfil ${perfil}: ${k} sin valor`);
    }
    ajustes[k] = v.replace(/\/+$/, '');
  }
  return ajustes;
}

// The page is served by the shell from its own origin: no inline script or style,
// relative asset URLs, and the bundle goes to ../dist (or the --outDir the CMake build passes).
export default defineConfig(({ command }) => {
  const construccion = command === 'build';
  const ajustes = {
    ...leerAjustes(process.env.SKIRO_PERFIL || 'local', construccion),
    soloEscritorio: construccion,
  };
  return {
    base: '/',
    // Only the program's test builds (SKIRO_PRUEBAS=1, set by CMake) may take the hosts at run time.
    define: { __AJUSTES__: JSON.stringify(ajustes), __PRUEBAS__: JSON.stringify(process.env.SKIRO_PRUEBAS === '1') },
    build: {
      outDir: '../dist',
      emptyOutDir: true,
      modulePreload: { polyfill: false },
      assetsInlineLimit: 0,
      cssCodeSplit: false,
      target: 'es2022',
    },
    test: {
      environment: 'jsdom',
      include: ['src/**/*.test.{js,jsx}'],
      setupFiles: ['src/pruebas/preparar.js'],
      // Bounds for a test that never finishes, not expected durations: the suites against the
      // stand-in make many round trips, and CI runs them on two busy cores.
      testTimeout: 60_000,
      hookTimeout: 60_000,
    },
  };
});
