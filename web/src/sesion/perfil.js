// The signed-in user as the front end knows it, and the four session operations.
import {
  CLAVE_SESION,
  ErrorPuente,
  almacenSesion,
  clienteBackend,
  conReintentos,
  esErrorDeRed,
  fijarEmpresaActiva,
  sinReintentoPropio,
} from '../nucleo/backend.js';
import { codigoDe, intentar } from '../nucleo/fallos.js';
import { alCerrarPrograma } from '../nucleo/cierre.js';
import { alCambiarCuentaGuardada, cerrarSesionAlSalir, revisarSesionGuardada } from '../nucleo/sesionGuardada.js';
import { escribir, leer, quitar } from './almacen.js';
import { desvincularInstalacion } from './instalacion.js';

const CLAVE_PERFIL = 'tolvek_skiro_perfil_v1';
const CLAVE_EMPRESA = 'tolvek_skiro_empresa';
const ROL_POR_DEFECTO = 'operational';

// Runs before the session ends, while it is still valid (the unlink needs it).
export const antesDeSalir = desvincularInstalacion;

export function perfilGuardado() {
  const texto = leer(CLAVE_PERFIL);
  if (texto == null) return null;
  try {
    return JSON.parse(texto);
  } catch {
    return null;
  }
}

export function guardarPerfil(perfil) {
  escribir(CLAVE_PERFIL, JSON.stringify(perfil));
}

export function olvidarPerfil() {
  quitar(CLAVE_PERFIL);
  quitar(CLAVE_EMPRESA);
}

export function empresaElegida() {
  return leer(CLAVE_EMPRESA);
}

function aPerfil(p) {
  // Key order is part of the cached form.
  return {
    authId: p.authId,
    userId: p.userId,
    email: p.email,
    displayName: p.displayName,
    institutionId: p.institutionId,
    institutionName: p.institutionName,
    role: p.role,
    institutions: p.institutions,
  };
}

function aEmpresa(fila) {
  return {
    institution_id: String(fila.institution_id),
    institution_name: fila.qo_institutions?.name ?? '',
    role: fila.role ?? null,
    is_primary: fila.is_primary ?? false,
  };
}

export async function leerMembresias(cliente, idsUsuario) {
  const r = await conReintentos(() =>
    sinReintentoPropio(
      cliente
        .from('qo_user_institutions')
        .select('id, user_id, institution_id, role, is_primary, qo_institutions!inner(name, enabled)')
        .in('user_id', idsUsuario)
        .eq('enabled', true)
        .eq('qo_institutions.enabled', true)
        .order('is_primary', { ascending: false })
        .order('created_at', { ascending: true }),
    ),
  );
  if (r.error) throw r.error;
  return (r.data ?? []).map(aEmpresa);
}

export async function resolverPerfil(cliente, authId, respaldo) {
  const r = await conReintentos(() =>
    sinReintentoPropio(
      cliente
        .from('qo_users')
        .select('id, institution_id, name, email, role, enabled, qo_institutions!inner(name)')
        .eq('auth_id', authId)
        .order('created_at', { ascending: true }),
    ),
  );
  if (r.error) throw errorDe(r.error);
  const filas = (r.data ?? []).filter((f) => f.enabled !== false);
  if (filas.length === 0) throw new ErrorPuente('sin_perfil');
  const usuario = filas[0];

  let empresas;
  try {
    empresas = await leerMembresias(
      cliente,
      filas.map((f) => String(f.id)),
    );
  } catch (e) {
    throw errorDe(e);
  }
  if (empresas.length === 0) throw new ErrorPuente('sin_perfil');

  const elegida = empresaElegida();
  const propia = usuario.institution_id == null ? null : String(usuario.institution_id);
  const sel =
    (elegida != null && empresas.find((e) => e.institution_id === elegida)) ||
    (propia != null && empresas.find((e) => e.institution_id === propia)) ||
    empresas[0];

  return aPerfil({
    authId,
    userId: String(usuario.id),
    email: usuario.email || respaldo,
    displayName: usuario.name || respaldo,
    institutionId: sel.institution_id,
    institutionName: sel.institution_name || usuario.qo_institutions?.name || '',
    role: sel.role || usuario.role || ROL_POR_DEFECTO,
    institutions: empresas,
  });
}

// Our own sign-outs are told apart from a session the auth client drops by itself
// (refresh token refused while the page runs): only the latter is a revoked session.
let salidasPropias = 0;

async function salirPropio(cliente) {
  salidasPropias += 1;
  try {
    return await cliente.auth.signOut({ scope: 'local' });
  } finally {
    salidasPropias -= 1;
  }
}

// Error words of the session commands that mean the credential store itself cannot be used
// (none installed, locked, its unlock prompt cancelled): the shell answers all of these alike.
const PALABRAS_LLAVERO = new Set(['credencial_no_disponible']);

export function esFalloLlavero(fallo) {
  if (fallo instanceof ErrorPuente) return fallo.codigo === 'sin_llavero';
  return PALABRAS_LLAVERO.has(codigoDe(fallo));
}

function errorDe(fallo) {
  if (fallo instanceof ErrorPuente) return fallo;
  if (esFalloLlavero(fallo)) return new ErrorPuente('sin_llavero');
  return new ErrorPuente(esErrorDeRed(fallo) ? 'sin_red' : 'servidor', fallo);
}

export async function salirLocal(cliente) {
  // a failed sign-out falls through to the manual clean-up
  const salida = await intentar('salida del cliente', () => salirPropio(cliente));
  if (salida && !salida.error) return;
  await intentar('borrado de la sesión guardada', () => almacenSesion.removeItem(CLAVE_SESION));
  quitar(CLAVE_SESION);
  quitar(`${CLAVE_SESION}-code-verifier`);
}

export async function iniciarSesion(correo, clave) {
  const cliente = clienteBackend();
  await intentar('salida antes de entrar', () => salirPropio(cliente));

  let respuesta;
  try {
    respuesta = await cliente.auth.signInWithPassword({ email: correo.trim(), password: clave });
  } catch (e) {
    throw errorDe(e);
  }
  const { data, error } = respuesta ?? {};
  if (error || !data?.session) {
    if (error && esErrorDeRed(error)) throw new ErrorPuente('sin_red', error);
    const msg = String(error?.message ?? '').toLowerCase();
    if (
      error &&
      (error.status === 400 || msg.includes('invalid login credentials') || msg.includes('invalid_credentials'))
    ) {
      throw new ErrorPuente('credenciales', error);
    }
    throw new ErrorPuente('servidor', error);
  }

  const usuario = data.session.user ?? data.user;
  try {
    const previo = perfilGuardado();
    if (previo && previo.authId !== usuario.id) olvidarPerfil();
    const perfil = await resolverPerfil(cliente, usuario.id, usuario.email || correo);
    guardarPerfil(perfil);
    fijarEmpresaActiva(perfil.institutionId);
    return perfil;
  } catch (e) {
    await salirLocal(cliente);
    throw errorDe(e);
  }
}

// The session text as the credential store holds it, read directly: the auth client's own
// lookup would first try to renew an expired token over the network. A store that cannot be
// used is an ErrorPuente "sin_llavero"; any other failure counts as no session.
async function sesionGuardada() {
  let texto;
  try {
    texto = await almacenSesion.getItem(CLAVE_SESION);
  } catch (e) {
    if (esFalloLlavero(e)) throw new ErrorPuente('sin_llavero');
    return null;
  }
  if (!texto) return null;
  try {
    const s = JSON.parse(texto);
    return s && typeof s === 'object' && s.user?.id && s.refresh_token ? s : null;
  } catch {
    return null;
  }
}

// One refresh of the session: 'sesion' (with it), 'red' (unreachable, try later) or
// 'rechazada' (refresh token unknown or used, user gone: the session is over).
async function refrescar(cliente) {
  try {
    const { data, error } = await cliente.auth.refreshSession();
    if (data?.session) return { estado: 'sesion', sesion: data.session };
    if (!error) return { estado: 'sesion', sesion: null };
    if (esErrorDeRed(error) || Number(error.status) >= 500) return { estado: 'red' };
    return { estado: 'rechazada' };
  } catch {
    // A thrown failure (the store unreadable for a moment, the transport) is no refusal.
    return { estado: 'red' };
  }
}

const ESPERA_RENOVACION_MS = 30_000;

function esperarRed(senal) {
  return new Promise((fin) => {
    const listo = () => {
      clearTimeout(t);
      window.removeEventListener('online', listo);
      senal?.removeEventListener('abort', listo);
      fin();
    };
    const t = setTimeout(listo, ESPERA_RENOVACION_MS);
    window.addEventListener('online', listo);
    senal?.addEventListener('abort', listo);
  });
}

// A session that ended without the user signing out: the stored session, the cached profile
// and the company header go; the offline cache and its outbox stay for the next sign-in.
async function sesionTerminada(cliente) {
  await salirLocal(cliente);
  olvidarPerfil();
  fijarEmpresaActiva(null);
}

// Behind a start from the cached profile: renews the session until the backend answers, then
// resolves the profile afresh. Answers what changed: {perfil} (a fresh profile), {perfil: null,
// motivo} (the session is over: 'revocada' or 'sin_perfil'), or null (nothing to change).
async function renovarDetras(cliente, usuario, senal) {
  for (;;) {
    if (senal?.aborted) return null;
    const r = await refrescar(cliente);
    if (senal?.aborted) return null;
    if (r.estado === 'rechazada') {
      await sesionTerminada(cliente);
      return { perfil: null, motivo: 'revocada' };
    }
    if (r.estado === 'red') {
      await esperarRed(senal);
      continue;
    }
    const sesion = r.sesion ?? { user: usuario };
    try {
      const perfil = await resolverPerfil(cliente, sesion.user.id, sesion.user.email || '');
      if (senal?.aborted) return null;
      guardarPerfil(perfil);
      fijarEmpresaActiva(perfil.institutionId);
      return { perfil };
    } catch (e) {
      if (senal?.aborted) return null;
      if (e instanceof ErrorPuente && e.codigo === 'sin_perfil') {
        await sesionTerminada(cliente);
        return { perfil: null, motivo: 'sin_perfil' };
      }
      // The profile lookup failed: the cached profile stays until the next start.
      return null;
    }
  }
}

// Answers the signed-in Perfil or none. With a stored session and the cached profile of the
// same user it answers at once, network or not, and the renewal goes on behind it: its outcome
// reaches `alCambiar` (see renovarDetras) unless `senal` was aborted first. Fails only with an
// ErrorPuente "sin_llavero" when the credential store cannot be used.
export async function restaurarSesion({ alCambiar, senal } = {}) {
  const guardada = await sesionGuardada();
  if (!guardada) {
    olvidarPerfil();
    return null;
  }
  const cliente = clienteBackend();
  const cacheado = perfilGuardado();
  const usuario = guardada.user;

  if (cacheado && cacheado.authId === usuario.id) {
    fijarEmpresaActiva(cacheado.institutionId);
    renovarDetras(cliente, usuario, senal).then((cambio) => {
      if (cambio && !senal?.aborted) alCambiar?.(cambio);
    });
    return cacheado;
  }

  // No cached profile of this user: nothing to show before the backend answers.
  const r = await refrescar(cliente);
  if (r.estado === 'rechazada') {
    await salirLocal(cliente);
    olvidarPerfil();
    return null;
  }
  if (r.estado === 'red') return null;
  const sesion = r.sesion ?? guardada;
  try {
    const perfil = await resolverPerfil(cliente, sesion.user.id, sesion.user.email || '');
    guardarPerfil(perfil);
    fijarEmpresaActiva(perfil.institutionId);
    return perfil;
  } catch (e) {
    if (e instanceof ErrorPuente && e.codigo === 'sin_perfil') {
      await salirLocal(cliente);
      olvidarPerfil();
    }
    return null;
  }
}

// Calls `fn(motivo)` once when the session ends while the page runs without the user signing
// out here, after the same clean-up: 'revocada' when the auth client drops it by itself (its
// own renewal was refused; our own sign-outs do not count), 'otra_cuenta' when another window
// signed in as someone else (the stored session is theirs now, and left to them),
// 'cerrada_fuera' when another window of the same person signed out (the store was emptied).
// The stored session is looked at again whenever the window comes back to the front. Returns
// the unsubscribe.
export function vigilarSesion(fn) {
  const cliente = clienteBackend();
  let activo = true;
  let terminada = false;
  // The first reason wins: dropping the session makes the auth client report it gone too.
  const terminar = (motivo) => {
    if (!activo || terminada) return;
    terminada = true;
    sesionTerminada(cliente).then(() => {
      if (activo) fn(motivo);
    });
  };
  const { data } = cliente.auth.onAuthStateChange((evento) => {
    if (evento !== 'SIGNED_OUT' || salidasPropias > 0) return;
    // Outside the auth client's own notification turn: the clean-up calls it again.
    setTimeout(() => terminar('revocada'), 0);
  });
  const dejarDeOir = alCambiarCuentaGuardada((motivo) => terminar(motivo));
  const alVolver = () => {
    if (document.visibilityState !== 'hidden') revisarSesionGuardada();
  };
  window.addEventListener('focus', alVolver);
  document.addEventListener('visibilitychange', alVolver);
  return () => {
    activo = false;
    data?.subscription?.unsubscribe();
    dejarDeOir();
    window.removeEventListener('focus', alVolver);
    document.removeEventListener('visibilitychange', alVolver);
  };
}

// The user's sign-out from the moment it starts until it is over: should the program end
// meanwhile (a hung unlink or logout, a slow network), the sign-out is finished on this
// computer before the process goes, so the next start is signed out. Returns the end of it.
export function salidaEnCurso() {
  return alCerrarPrograma(async () => {
    await cerrarSesionAlSalir();
    quitar(CLAVE_SESION);
    quitar(`${CLAVE_SESION}-code-verifier`);
    olvidarPerfil();
    fijarEmpresaActiva(null);
  });
}

export async function cerrarSesion() {
  if (antesDeSalir) {
    await intentar('antes de salir', antesDeSalir); // sign-out goes on
  }
  await salirLocal(clienteBackend());
  olvidarPerfil();
  fijarEmpresaActiva(null);
}

export function cambiarEmpresa(perfil, id) {
  const empresa = perfil.institutions.find((e) => e.institution_id === id);
  if (!empresa || id === perfil.institutionId) return perfil;
  const nuevo = aPerfil({
    ...perfil,
    institutionId: id,
    institutionName: empresa.institution_name,
    role: empresa.role || perfil.role,
  });
  escribir(CLAVE_EMPRESA, id);
  guardarPerfil(nuevo);
  fijarEmpresaActiva(id);
  return nuevo;
}
