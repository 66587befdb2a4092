// The desktop suites' frame: the real program (test build) under Xvfb against a stand-in of the
// suite's own, and the steps every such suite takes (start, find the window, sign in, close).
// Run them under scripts/entorno-grafico.sh (X server, private session bus, unlocked keyring).
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { after, before } from 'node:test';
import { esperarQue } from './entorno.mjs';

const ejecutar = promisify(execFile);
export const raiz = fileURLToPath(new URL('../..', import.meta.url));
export const pausa = (ms) => new Promise((ok) => setTimeout(ok, ms));

// Waits on the program bound only a wait that never ends: on a busy machine WebKit alone may take
// tens of seconds to start, and a passing run never waits for the bound.
const LARGO = 120_000;

// The profile of one stand-in instance (started on free ports), written into `carpeta`; the
// test build reads it at run time, so no suite needs the local profile's fixed ports, where a
// developer's `make run` may be listening.
export function perfilDeInstancia(inst, carpeta) {
  const ruta = join(carpeta, 'perfil.json');
  writeFileSync(ruta, JSON.stringify(inst.perfil));
  return ruta;
}

// Programs still running: a test that failed half-way must not leave one open, or the suite
// waits on it for ever.
const abiertos = new Set();
export async function cerrarAbiertos() {
  await Promise.all([...abiertos].map(cerrarPrograma));
}

// The program with its own data folder and the profile of its suite's stand-in (and any test
// switches in `entorno`); resolves `fin` when it exits.
export function arrancarPrograma(programa, datos, perfil, entorno = {}) {
  const env = { ...process.env, XDG_DATA_HOME: datos, SKIRO_PRUEBAS_PERFIL: perfil, ...entorno };
  const hijo = spawn(programa, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const fin = new Promise((ok) => hijo.on('exit', ok));
  const p = { hijo, fin };
  abiertos.add(p);
  fin.then(() => abiertos.delete(p));
  return p;
}

// The program as the README's second window: its own data folder and its own session bus
// with its own unlocked keyring (so its own credential entry). `pid` resolves to the program's
// own process id (inside the bus's process); `fin` when the bus session ends.
export function arrancarConSuLlavero(programa, datos, perfil, entorno = {}) {
  const archivoPid = join(datos, 'programa.pid');
  const guion =
    'printf "\\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && echo $$ > "$1" && exec "$0"';
  const env = { ...process.env, XDG_DATA_HOME: datos, SKIRO_PRUEBAS_PERFIL: perfil, ...entorno };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const hijo = spawn('dbus-run-session', ['--', 'sh', '-c', guion, programa, archivoPid], {
    env,
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const fin = new Promise((ok) => hijo.on('exit', ok));
  const pid = esperarQue(
    () => (existsSync(archivoPid) ? Number(readFileSync(archivoPid, 'utf8')) || null : null),
    LARGO,
    50,
  );
  const p = { hijo, fin, pid };
  abiertos.add(p);
  fin.then(() => abiertos.delete(p));
  return p;
}

// The visible X window of a process, waited for.
export async function ventanaDe(pid) {
  const { stdout } = await ejecutar('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(pid)], {
    timeout: LARGO,
  });
  return stdout.trim().split('\n').at(-1);
}

// Places in the window (1200×800, from the configuration) that the suites click: the rail's
// settings button, the settings panel's sign-out button, the list's first chat, the message box.
export const LUGARES = { ajustes: [36, 757], salir: [514, 289], primerChat: [240, 205], compositor: [700, 755] };

// The session entry as the suite's keyring holds it now (null: none).
export async function sesionEnLlavero() {
  try {
    const { stdout } = await ejecutar('secret-tool', [
      'lookup',
      'service',
      'com.dorem.skiroNusta',
      'account',
      'tolvek_sesion_skiro',
    ]);
    return stdout || null;
  } catch {
    return null;
  }
}

// Removes the session entry from the suite's keyring: a test that must start on the sign-in
// form starts from none, whatever an earlier test left.
export async function vaciarLlavero() {
  await ejecutar('secret-tool', ['clear', 'service', 'com.dorem.skiroNusta', 'account', 'tolvek_sesion_skiro']).catch(
    () => {},
  );
}

// What a window manager sends when its close button is pressed: WM_DELETE_WINDOW, through the
// X library itself (the machines' xdotool has no command for it). The helper connects to the
// display, says "listo", sends when it reads a line and says "enviado".
const BOTON_CERRAR = `
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Mensaje(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]
class Evento(ctypes.Union):
    _fields_ = [('xclient', Mensaje), ('relleno', ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Evento)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit('no display')
e = Evento()
e.xclient.type = 33
e.xclient.window = int(sys.argv[1])
e.xclient.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
e.xclient.format = 32
e.xclient.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
print('listo', flush=True)
sys.stdin.readline()
if not x.XSendEvent(d, e.xclient.window, 0, 0, ctypes.byref(e)):
    sys.exit('not sent')
x.XFlush(d)
print('enviado', flush=True)
x.XCloseDisplay(d)
`;

// The close button of `ventana`, ready to be pressed: resolves, once the helper is connected to
// the display, to the press, which resolves once it was sent. A helper started at the press
// would put its own start (seconds on a busy machine) into the program's time to end.
export async function botonCerrar(ventana) {
  const ayudante = spawn('python3', ['-c', BOTON_CERRAR, String(ventana)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const fin = new Promise((ok) => ayudante.on('exit', (codigo) => ok(`the close helper ended with ${codigo}`)));
  const lineas = createInterface({ input: ayudante.stdout })[Symbol.asyncIterator]();
  const siguiente = async (esperada) => {
    const l = await Promise.race([lineas.next().then((r) => r.value), fin]);
    if (l !== esperada) throw new Error(`the close helper said ${JSON.stringify(l)}, not ${esperada}`);
  };
  await siguiente('listo');
  return async () => {
    ayudante.stdin.end('\n');
    await siguiente('enviado');
  };
}

// Ends the program as the user or the system would ('SIGTERM', 'SIGINT', 'SIGHUP', or 'boton':
// its window's close button) and answers its exit code (or 'tiempo' when it was still running
// after `limite` ms; then it is killed) and `ms`, the time from the request to the exit.
export async function terminar({ hijo, fin }, como, ventana, limite = 15_000) {
  const pedir = como === 'boton' ? await botonCerrar(ventana) : () => hijo.kill(como);
  const inicio = performance.now();
  const pedido = pedir();
  const salida = await Promise.race([fin, pausa(limite).then(() => 'tiempo')]);
  const ms = Math.round(performance.now() - inicio);
  await pedido;
  if (salida === 'tiempo') {
    hijo.kill('SIGKILL');
    await fin;
  }
  return { salida, ms };
}

// Ends the program, forcefully when it does not go within five seconds.
export async function cerrarPrograma({ hijo, fin, pid }) {
  if (hijo.exitCode !== null || hijo.signalCode !== null) return;
  // A program inside its own bus session: that session ends when the program does.
  const propio = pid ? await pid.catch(() => null) : null;
  const senal = (s) => {
    try {
      if (propio) process.kill(propio, s);
      else hijo.kill(s);
    } catch {
      // already gone
    }
  };
  senal('SIGTERM');
  const r = await Promise.race([fin, pausa(5000).then(() => 'tiempo')]);
  if (r === 'tiempo') {
    senal('SIGKILL');
    if (propio) hijo.kill('SIGKILL');
    await fin;
  }
}

// Types the credentials into the sign-in form of the window until the stand-in answers a
// password sign-in for that e-mail. Nothing tells from outside when the page has drawn its form:
// keys typed before it are lost (the first characters of the e-mail, say), so it types again
// while no sign-in arrived. A refused attempt was sent from the password field, where the focus
// stays, so the next one steps back to the e-mail field first; an attempt that never reached the
// stand-in left the focus where the form put it, on the e-mail field. Every field is emptied
// before it is typed. Returns the attempt that worked; throws when none did before the bound.
export async function entrarPorVentana(ventana, { email, password }, control) {
  const respuestas = async () =>
    (await control.registro({ servicio: 'backend', ruta: '/auth/v1/token' })).filter(
      (e) => e.consulta.includes('password') && e.estado,
    );
  const antes = (await respuestas()).length;
  const fin = Date.now() + LARGO;
  const teclas = (...t) => ejecutar('xdotool', ['key', '--clearmodifiers', ...t]);
  const escribir = (texto) => ejecutar('xdotool', ['type', '--delay', '15', texto]);
  let rechazado = false;
  for (let intento = 1; Date.now() < fin; intento++) {
    const hasta = (await respuestas()).length;
    await ejecutar('xdotool', ['windowfocus', '--sync', ventana]).catch(() => {});
    if (rechazado) await teclas('shift+Tab');
    await teclas('ctrl+a', 'BackSpace');
    await escribir(email);
    await teclas('Tab', 'ctrl+a', 'BackSpace');
    await escribir(password);
    await teclas('Return');
    // a sent form reaches the stand-in at once; a lost one never does
    const nuevas = await esperarQue(
      async () => {
        const r = await respuestas();
        return r.length > hasta ? r.slice(hasta) : null;
      },
      5000,
      100,
    ).catch(() => null);
    if (nuevas?.some((e) => e.estado === 200)) return intento;
    rechazado = Boolean(nuevas?.length);
  }
  throw new Error(
    `no sign-in through the window was accepted by the stand-in (${(await respuestas()).length - antes} refused)`,
  );
}

// One desktop suite's setting, made in node:test's before and undone in its after: a stand-in
// of its own (seeded with `fixture`, or the demo), a throw-away data folder holding that
// stand-in's profile, and the program of the build folder. The returned object is filled in
// before: `inst`, `ids`, `datos`, `perfil`, and `motivo` when the suite cannot run here (then
// each test skips with it). `preparar(e)` runs last in before (extra servers, profile keys).
export function entornoEscritorio({ fixture = null, demo = false, nombre = 'escritorio', preparar } = {}) {
  const build = resolve(process.env.SKIRO_BUILD ?? process.argv[2] ?? join(raiz, 'build'));
  const e = {
    programa: join(build, 'skiro-nusta'),
    motivo: null,
    inst: null,
    ids: null,
    datos: null,
    perfil: null,
    // the program on this suite's data folder and profile; closed in after if still running
    arrancar: (entorno = {}) => arrancarPrograma(e.programa, e.datos, e.perfil, entorno),
    cerrar: cerrarPrograma,
    // the backend's request log since it was last emptied
    registro: (filtros) => e.inst.control.registro({ servicio: 'backend', ...filtros }),
    entrar: (ventana, credenciales) => entrarPorVentana(ventana, credenciales, e.inst.control),
  };
  before(async () => {
    if (!existsSync(e.programa)) e.motivo = `no program at ${e.programa}`;
    else if (!process.env.DISPLAY) e.motivo = 'no X display (run under scripts/entorno-grafico.sh)';
    if (e.motivo) return;
    const { iniciarInstancia } = await import(join(raiz, 'backend-local/src/instancia.js'));
    e.inst = await iniciarInstancia({ demo });
    e.ids = fixture ? await e.inst.control.sembrar(fixture) : e.inst.ids;
    e.datos = mkdtempSync(join(tmpdir(), `skiro-${nombre}-`));
    e.perfil = perfilDeInstancia(e.inst, e.datos);
    await preparar?.(e);
  });
  after(async () => {
    await cerrarAbiertos();
    await e.inst?.detener();
    if (e.datos) rmSync(e.datos, { recursive: true, force: true });
  });
  return e;
}
