// A stand-in for the desktop shell's bridge, for end-to-end tests in plain Chromium.
// The page side only forwards calls; the state (session, cache, call log, scripted answers)
// lives here in Node, so it survives reloads the way the credential store survives restarts.

const SCRIPT_PAGINA = `(() => {
  const canales = new Map();
  let siguiente = 1;
  window.__puenteEmitir = (id, mensaje) => { const f = canales.get(id); if (f) f(mensaje); };
  const puente = {
    invocar(nombre, args) {
      const t0 = performance.now();
      // Byte arrays travel as the raw body in the shell; here as Base64 beside the name.
      let envio;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const b = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        let t = '';
        for (let i = 0; i < b.length; i += 0x8000) t += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
        envio = { __bytes: btoa(t) };
      } else {
        envio = JSON.parse(JSON.stringify(args ?? {}));
      }
      // window.__demorasPuente (benchmarks): a command answers no sooner than this many ms.
      const resto = () => ((window.__demorasPuente || {})[nombre] || 0) - (performance.now() - t0);
      return window.__puenteNodo(nombre, envio).then((r) => resto() > 0 ? new Promise((ok) => setTimeout(ok, resto(), r)) : r).then((r) => {
        if (r && r.ok) return r.valor;
        throw r ? r.error : 'sin_respuesta';
      });
    },
    canal(fn) {
      const id = siguiente++;
      canales.set(id, fn);
      return { __canal: id, toJSON() { return { __canal: id }; } };
    },
  };
  Object.defineProperty(window, 'puenteTolvek', { value: Object.freeze(puente), configurable: false });
})();`;

export class PuenteFalso {
  constructor() {
    this.registro = [];
    this.sesion = null;
    this.caches = new Map();
    this.respuestas = new Map();
    this.oyentes = new Map();
    this.pagina = null;
    this.permiso = 'granted';
    // The speech model and transcriber: absent until downloaded; the text each WAV gets.
    this.modelo = false;
    this.transcripcion = { lang: 'es', text: 'Nota de prueba transcrita' };
    this.pasosDescarga = 4;
  }

  // Scripted answer for a command: a function (args, puente) → value; throw a text to refuse.
  responder(nombre, fn) {
    this.respuestas.set(nombre, fn);
  }

  llamadas(nombre) {
    return this.registro.filter((l) => l.nombre === nombre);
  }

  async instalar(contexto) {
    await contexto.exposeBinding('__puenteNodo', async ({ page }, nombre, envio) => {
      this.pagina = page;
      const args = envio && typeof envio.__bytes === 'string' ? Buffer.from(envio.__bytes, 'base64') : envio;
      this.registro.push({ nombre, args });
      try {
        return { ok: true, valor: await this.atender(nombre, args) };
      } catch (error) {
        return { ok: false, error: typeof error === 'string' ? error : String(error?.message ?? error) };
      }
    });
    await contexto.addInitScript({ content: SCRIPT_PAGINA });
    // Notification as the shell's notification plug-in supplies it.
    await contexto.addInitScript({
      content: `(() => {
        const permiso = () => window.__permisoAvisos ?? 'granted';
        class Aviso { static get permission() { return permiso(); }
          static requestPermission() { return window.puenteTolvek.invocar('plugin:notification|request_permission', {}); } }
        Object.defineProperty(window, 'Notification', { value: Aviso, configurable: true });
      })();`,
    });
  }

  async emitirCanal(id, mensaje) {
    await this.pagina.evaluate(([i, m]) => window.__puenteEmitir(i, m), [id, mensaje]);
  }

  // Sends an event to every listener registered for it (plug-in or event listeners).
  async emitir(evento, mensaje) {
    for (const id of this.oyentes.get(evento) ?? []) await this.emitirCanal(id, mensaje);
  }

  async atender(nombre, args) {
    const propia = this.respuestas.get(nombre);
    if (propia) return propia(args, this);
    switch (nombre) {
      case 'tolvek_sesion_leer':
        return this.sesion;
      case 'tolvek_sesion_guardar':
        if (typeof args.value !== 'string') throw 'sesion_no_valida';
        this.sesion = args.value;
        return null;
      case 'tolvek_sesion_borrar':
        this.sesion = null;
        return null;
      case 'tolvek_cache_leer':
        return this.caches.get(args.userId) ?? null;
      case 'tolvek_cache_guardar':
        this.caches.set(args.userId, args.value);
        return null;
      case 'tolvek_cache_borrar':
        this.caches.delete(args.userId);
        return null;
      case 'tolvek_copia_reemplazable':
        return true;
      case 'tolvek_abrir_enlace':
        return null;
      case 'tolvek_modelo_estado':
        return this.modelo;
      case 'tolvek_modelo_bajar': {
        const total = 59707625;
        for (let i = 1; i <= this.pasosDescarga; i++) {
          await this.emitir('tolvek_modelo_avance', {
            event: 'tolvek_modelo_avance',
            payload: { recibidos: Math.round((total * i) / this.pasosDescarga), total },
          });
          await new Promise((fin) => setTimeout(fin, 150));
        }
        this.modelo = true;
        return null;
      }
      case 'tolvek_transcribir':
        if (!Buffer.isBuffer(args)) throw 'audio_invalido';
        if (!this.modelo) throw 'huella_modelo';
        return this.transcripcion;
      case 'plugin:updater|check':
        return null;
      case 'plugin:notification|is_permission_granted':
        return this.permiso === 'granted';
      case 'plugin:notification|request_permission':
        return this.permiso;
      case 'plugin:notification|notify':
        return null;
      case 'plugin:notification|register_listener':
      case 'plugin:event|listen': {
        const lista = this.oyentes.get(args.event) ?? [];
        lista.push(args.handler.__canal);
        this.oyentes.set(args.event, lista);
        return lista.length;
      }
      case 'plugin:event|unlisten':
        return null;
      default:
        throw `comando desconocido: ${nombre}`;
    }
  }
}
