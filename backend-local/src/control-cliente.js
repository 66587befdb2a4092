// Small client for the control API, for test suites: crearControl(urlControl, claveControl), the
// instance's own address and secret (iniciarInstancia gives both, and this client as `control`).
export const CABECERA_CONTROL = 'x-skiro-control';

export function crearControl(urlControl, claveControl) {
  if (!urlControl || !claveControl) throw new Error('this instance has no control API (started without it)');
  async function pedir(metodo, ruta, cuerpo, cabeceras = {}) {
    const r = await fetch(urlControl + ruta, {
      method: metodo,
      // every request carries the secret; every one but a read declares JSON, as the server demands
      headers: {
        [CABECERA_CONTROL]: claveControl,
        ...(metodo === 'GET' ? {} : { 'Content-Type': 'application/json' }),
        ...cabeceras,
      },
      body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    });
    const texto = await r.text();
    const datos = texto ? JSON.parse(texto) : null;
    if (!r.ok)
      throw Object.assign(new Error(`control ${metodo} ${ruta}: ${r.status} ${texto}`), { estado: r.status, datos });
    return datos;
  }
  const consulta = (filtros) => {
    const q = new URLSearchParams();
    for (const [k, v] of Object.entries(filtros ?? {})) if (v !== undefined && v !== null) q.append(k, String(v));
    const s = q.toString();
    return s ? '?' + s : '';
  };
  return {
    salud: () => pedir('GET', '/salud'),
    reiniciar: ({ demo = false } = {}) => pedir('POST', '/reiniciar', { demo }).then((r) => r.ids),
    sembrar: (fixture) => pedir('POST', '/sembrar', fixture).then((r) => r.ids),
    // regla: { servicio, metodo, ruta, tabla, op, estado, codigo, mensaje, cuerpo, tipo, retraso, cortar, veces }
    fallar: (regla) => pedir('POST', '/fallos', regla).then((r) => r.id),
    fallos: () => pedir('GET', '/fallos').then((r) => r.reglas),
    quitarFallo: (id) => pedir('DELETE', `/fallos/${id}`),
    limpiarFallos: () => pedir('DELETE', '/fallos'),
    registro: (filtros) => pedir('GET', '/registro' + consulta(filtros)).then((r) => r.entradas),
    vaciarRegistro: () => pedir('DELETE', '/registro'),
    // the CORS preflights the services answered since the log was last emptied
    preflights: () => pedir('GET', '/preflights').then((r) => r.preflights),
    avisarUsuario: (usuario, payload, evento = 'aviso') =>
      pedir('POST', '/difundir', { usuario, evento, payload }).then((r) => r.entregados),
    difundir: (canal, evento, payload) =>
      pedir('POST', '/difundir', { canal, evento, payload }).then((r) => r.entregados),
    sesion: (email) => pedir('POST', '/sesion', { email }),
    // deletes the account of that e-mail, as its company would: its sessions end with it
    borrarCuenta: (email) => pedir('DELETE', `/cuentas/${encodeURIComponent(email)}`).then((r) => r.borradas),
    duracionSesion: (segundos) => pedir('POST', '/auth', { duracion: segundos }),
    // seconds within which a used refresh token still answers with the session's current one (10)
    reusoRefresco: (segundos) => pedir('POST', '/auth', { reuso: segundos }),
    realtime: (opciones) => pedir('POST', '/realtime', opciones),
    asistente: (opciones) => pedir('POST', '/asistente', opciones),
    // rows as the service itself (no rules): the bridge's writes, fixture tweaks; to act as a person use como()
    insertar: (tabla, filas) => pedir('POST', `/filas/${tabla}`, filas),
    actualizar: (tabla, filtros, cambios) => pedir('PATCH', `/filas/${tabla}${consulta(filtros)}`, cambios),
    borrar: (tabla, filtros) => pedir('DELETE', `/filas/${tabla}${consulta(filtros)}`),
    leer: (tabla, filtros) => pedir('GET', `/filas/${tabla}${consulta(filtros)}`),
    // rows as one person (a qo_users id), through a session of their own account and under the row rules
    como: (persona, { empresa } = {}) => {
      const base = `/como/${encodeURIComponent(persona)}/filas/`;
      const cab = empresa ? { 'x-skiro-institution-id': empresa } : {};
      return {
        insertar: (tabla, filas) => pedir('POST', base + tabla, filas, cab),
        actualizar: (tabla, filtros, cambios) => pedir('PATCH', base + tabla + consulta(filtros), cambios, cab),
        borrar: (tabla, filtros) => pedir('DELETE', base + tabla + consulta(filtros), undefined, cab),
        leer: (tabla, filtros) => pedir('GET', base + tabla + consulta(filtros), undefined, cab),
      };
    },
    // { thread_id, sender_id, content, message_type?, metadata?, id? }: as that person, also moves the chat's last message
    mensajeDe: (mensaje) => pedir('POST', '/mensajes', mensaje),
    mensajeWhatsapp: (person_id, content) => pedir('POST', '/whatsapp/mensajes', { person_id, content }),
    grupoWhatsapp: (grupo) => pedir('POST', '/whatsapp/grupos', grupo),
    telefonoWhatsapp: (person_id, phone_e164) => pedir('POST', '/whatsapp/telefonos', { person_id, phone_e164 }),
    archivo: (a) => pedir('POST', '/archivos', a),
    // { source_file_id, entity_id, entity_type?, provider?, upload_id? }: a completed reference, as the file service itself
    referencia: (r) => pedir('POST', '/referencias', r),
    avisos: () => pedir('GET', '/avisos').then((r) => r.avisos),
    // { objetos: [{bucket, ruta, tipo, huella, dueno}], archivos, referencias }
    almacen: () => pedir('GET', '/almacen'),
    notificaciones: () => pedir('GET', '/notificaciones').then((r) => r.notificaciones),
    instalaciones: () => pedir('GET', '/instalaciones').then((r) => r.instalaciones),
  };
}
