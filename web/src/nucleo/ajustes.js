// Hosts and keys of the build profile, compiled in by vite.config.js.
/* global __AJUSTES__ */
const ajustes = Object.freeze({ ...__AJUSTES__ });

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
