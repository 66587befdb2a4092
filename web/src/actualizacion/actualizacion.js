// Updates through the shell's updater plug-in.
import { sitio, urlInstaladorLinux } from '../nucleo/ajustes.js';
import { crearCanal, enEscritorio, invocarComando } from '../nucleo/puente.js';

export const LIMITE_REVISION_MS = 5000;
export const INTERVALO_REVISION_MS = 30 * 60 * 1000;
export const LIMITE_FALLOS = 3;

export async function revisarActualizacion() {
  if (!enEscritorio()) return null;
  let temporizador;
  const limite = new Promise((fin) => {
    temporizador = setTimeout(() => fin(null), LIMITE_REVISION_MS);
  });
  const revision = invocarComando('plugin:updater|check', { timeout: LIMITE_REVISION_MS }).then(
    (r) => r ?? null,
    () => null,
  );
  try {
    return await Promise.race([revision, limite]);
  } finally {
    clearTimeout(temporizador);
  }
}

// Halves round up; a missing total shows 0; never above 100 even if the pieces overrun it.
export function porcentajeDe(recibido, total) {
  if (!total) return 0;
  return Math.min(100, Math.floor((recibido / total) * 100 + 0.5));
}

export async function descargarEInstalar(descripcion, alPorcentaje) {
  let total = 0;
  let recibido = 0;
  const canal = crearCanal((mensaje) => {
    if (mensaje?.event === 'Started') total = Number(mensaje.data?.contentLength) || 0;
    else if (mensaje?.event === 'Progress') recibido += Number(mensaje.data?.chunkLength) || 0;
    alPorcentaje(porcentajeDe(recibido, total));
  });
  await invocarComando('plugin:updater|download_and_install', { rid: descripcion.rid, onEvent: canal });
  await invocarComando('plugin:process|restart');
}

export async function copiaReemplazable() {
  if (!enEscritorio()) return true;
  try {
    return (await invocarComando('tolvek_copia_reemplazable')) === true;
  } catch {
    return false;
  }
}

const RUTA_WINDOWS = '/downloads/apps/win/skiro_nusta/Skiro_Nusta_latest_x64-setup.exe';
const RUTA_MAC = '/downloads/apps/mac/skiro_nusta/Skiro_Nusta_latest_universal.dmg';

// A Linux desktop gets its own installer link rather than the macOS one.
export function urlInstalador(ua = typeof navigator !== 'undefined' ? navigator.userAgent : '') {
  if (/windows/i.test(ua)) return sitio + RUTA_WINDOWS;
  if (/linux/i.test(ua) && !/android/i.test(ua)) return urlInstaladorLinux;
  return sitio + RUTA_MAC;
}

export function decisionActualizacion(permitirLuego, reemplazable, fallos) {
  return {
    later: permitirLuego,
    retry: reemplazable && fallos < LIMITE_FALLOS,
    installer: !reemplazable || fallos >= LIMITE_FALLOS,
  };
}
