import { numeroCompilacion, versionWeb } from '../nucleo/ajustes.js';

// Copied for support: build facts only, never the user's data.
export function diagnostico({ ua, idioma, tema }) {
  return JSON.stringify({
    app: 'skiro-nusta',
    version: versionWeb,
    build: numeroCompilacion,
    platform: /windows/i.test(ua) ? 'windows' : 'mac',
    language: idioma,
    theme: tema,
  });
}
