// Hosts and keys of the build profile, compiled in by vite.config.js. In the program's test
// builds the shell may hand over another profile's hosts (each suite's own stand-in); in every
// other build __PRUEBAS__ is false and that branch is not in the bundle.
/* global __AJUSTES__, __PRUEBAS__ */
const dePrueba = __PRUEBAS__ && typeof window !== 'undefined' ? window.__skiroAjustesPrueba : undefined;
const ajustes = Object.freeze({ ...__AJUSTES__, ...(dePrueba ?? {}) });

export const urlBackend = ajustes.urlBackend;
export const claveBackend = ajustes.claveBackend;
export const apiSkiro = ajustes.apiSkiro;
export const servicioAsistente = ajustes.servicioAsistente;
export const sitio = ajustes.sitio;
export const urlInstaladorLinux = ajustes.urlInstaladorLinux;
// The page is built for the desktop shell; only development servers and tests may run
// without the bridge and keep the session in page storage.
export const soloEscritorio = ajustes.soloEscritorio === true;

export const versionWeb = '0.1.0';
export const numeroCompilacion = '1610261123';
