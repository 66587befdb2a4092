// Best-effort registration of this desktop installation with the platform.
import { v4 as uuidv4 } from 'uuid';
import { clienteBackend } from '../nucleo/backend.js';
import { versionWeb } from '../nucleo/ajustes.js';
import { escribir, leer } from './almacen.js';
import { intentar } from '../nucleo/fallos.js';

const CLAVE_INSTALACION = 'tolvek_instalacion_id';
const APP = 'skiro-nusta';

export function plataformaInstalacion(ua = navigator.userAgent) {
  return /windows/i.test(ua) ? 'windows' : 'macos';
}

function idInstalacion() {
  let id = leer(CLAVE_INSTALACION);
  if (!id) {
    id = uuidv4().toLowerCase();
    escribir(CLAVE_INSTALACION, id);
  }
  return id;
}

export async function registrarInstalacion(perfil, idioma) {
  // best effort: the next sign-in or start tries again
  await intentar('alta de la instalación', async () => {
    const id = idInstalacion();
    const cliente = clienteBackend();
    const reg = await cliente.rpc('qo_register_desktop_app', {
      p_app: APP,
      p_installation_id: id,
      p_name: perfil.displayName,
      p_email: perfil.email,
      p_whatsapp: null,
      p_country: null,
      p_language: idioma,
      p_platform: plataformaInstalacion(),
      p_app_version: versionWeb,
      p_source: 'skiro',
    });
    if (reg.error) return;
    const enlace = await cliente.rpc('qo_desktop_app_link_skiro', { p_app: APP, p_installation_id: id });
    if (enlace.error || enlace.data?.linked === false) return;
  });
}

export async function desvincularInstalacion() {
  const id = leer(CLAVE_INSTALACION);
  if (!id) return;
  const { error } = await clienteBackend().rpc('qo_desktop_app_unlink_skiro', { p_app: APP, p_installation_id: id });
  if (error) throw error;
}
