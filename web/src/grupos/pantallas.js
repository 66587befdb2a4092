// What the new-chat screen and the group editor do, over the feature's slice and the core's
// actions (ctx). Failures show the general error text; none reaches the user as a server word.
import {
  activarChat,
  agregarMiembro,
  buscarPersonasExternas,
  cambiarClienteProyecto,
  chatPersonal,
  clienteDeProyecto,
  crearGrupo,
  guardarDatosChat,
  quitarMiembro,
} from './datos.js';
import { conExternos, elegirPersona, fusionarPorId, personasEditor } from './personas.js';
import { clientesEmpresa, usuariosEmpresa } from '../mensajeria/lista.js';
import { miembrosChat, personasChat } from '../mensajeria/conversacion.js';
import { sel, sesionVigente } from '../mensajeria/almacen.js';

// The form survives a change of chat (it belongs to the screens, not to the chat); what the
// editor loaded for one chat does not.
const FORMULARIO = ['personas', 'clientes', 'clienteElegido', 'busqueda', 'elegidos', 'nombre', 'descripcion'];

export function estadoInicial(previo) {
  const base = {
    personas: [],
    clientes: [],
    clienteElegido: '',
    busqueda: '',
    elegidos: [],
    nombre: '',
    descripcion: '',
    modo: 'nuevo',
    editorDe: null,
    listados: [],
    cargando: false,
    ocupado: false,
  };
  if (!previo) return base;
  for (const k of FORMULARIO) base[k] = previo[k];
  base.modo = previo.modo;
  return base;
}

export function crearPantallas(ctx) {
  const { m } = ctx;
  const perfil = () => sel.perfil(ctx.almacen.leer());
  const leer = () => ctx.leer();
  const poner = (x) => ctx.poner(x);
  const textos = () => ctx.entorno.textos;
  const fallo = () => (ctx.entorno.mostrarToast ?? ctx.mostrarToast)?.(textos().textoComun('errorUnexpected'));
  const respaldo = () => textos().textoPlano('personName') || '';
  // Only the answer to the latest search text, and the loads of the latest opening, count.
  let serieBusqueda = 0;
  let serieApertura = 0;

  const ponerPersonas = (lista) => {
    poner({ personas: lista });
    m.setPersonas(lista);
  };

  async function abrirNuevoChat() {
    const p = perfil();
    if (!p) return;
    const vigente = sesionVigente(ctx.almacen);
    const mia = ++serieApertura;
    serieBusqueda++;
    ctx.setPanelActivo?.('new');
    // A draft of this screen waits for the user; what the group editor left does not belong here.
    if (leer().modo === 'editor') poner({ nombre: '', descripcion: '', elegidos: [] });
    poner({ modo: 'nuevo', editorDe: null, busqueda: '' });
    try {
      const [usuarios, clientes] = await Promise.all([usuariosEmpresa(p), clientesEmpresa(p)]);
      if (mia !== serieApertura || !vigente()) return;
      ponerPersonas(usuarios);
      poner({ clientes, clienteElegido: '' });
    } catch {
      if (mia === serieApertura && vigente()) fallo();
    }
  }

  async function buscar(texto) {
    poner({ busqueda: texto });
    const p = perfil();
    if (!p) return;
    const vigente = sesionVigente(ctx.almacen);
    const mia = ++serieBusqueda;
    const editor = leer().modo === 'editor';
    try {
      const hallados = await buscarPersonasExternas(p, texto, respaldo());
      if (mia !== serieBusqueda || !vigente()) return;
      const lista = leer().personas;
      ponerPersonas(editor ? fusionarPorId(lista, hallados) : conExternos(lista, hallados, p.institutionId));
    } catch {
      if (mia === serieBusqueda && vigente()) fallo();
    }
  }

  function elegir(id) {
    const s = leer();
    poner({ elegidos: elegirPersona(s.elegidos, id, s.modo === 'editor' || s.nombre.trim() !== '') });
  }

  // One operation of a screen at a time: a double click must not make two groups. It gets
  // `vigente()`: once its user has left the window, nothing more is shown or opened there.
  async function unaVez(operacion) {
    if (leer().ocupado) return;
    const vigente = sesionVigente(ctx.almacen);
    poner({ ocupado: true });
    try {
      await operacion(vigente);
    } catch {
      if (vigente()) fallo();
    } finally {
      if (vigente()) poner({ ocupado: false });
    }
  }

  const crearChatNuevo = () =>
    unaVez(async (vigente) => {
      const p = perfil();
      if (!p) return;
      const s = leer();
      const elegidas = s.personas.filter((x) => s.elegidos.includes(x.id) && x.id !== p.userId);
      let chat;
      if (s.nombre.trim()) {
        const cliente = s.clientes.find((c) => c.id === s.clienteElegido) ?? null;
        chat = await crearGrupo(p, s.nombre, s.descripcion, elegidas, cliente);
      } else {
        if (!elegidas.length) throw new Error('required');
        chat = await chatPersonal(p, elegidas[0]);
        if (!vigente()) return;
        // The header names the person at once instead of waiting for the list's titles.
        const nombre = elegidas[0].name;
        ctx.almacen.poner('lista', (l) =>
          l.titulos[chat.id] ? null : { titulos: { ...l.titulos, [chat.id]: nombre } },
        );
      }
      if (!vigente()) return;
      poner({ elegidos: [], nombre: '', descripcion: '', clienteElegido: '' });
      m.abrirChat(chat);
      ctx.setPanelActivo?.('chats');
      m.cargarLista();
    });

  async function abrirEditorGrupo() {
    const p = perfil();
    const chat = sel.chatAbierto(ctx.almacen.leer());
    if (!p || !chat) return;
    const vigente = sesionVigente(ctx.almacen);
    const mia = ++serieApertura;
    serieBusqueda++;
    ctx.setPanelActivo?.('group');
    poner({
      modo: 'editor',
      nombre: chat.name ?? '',
      descripcion: chat.description ?? '',
      editorDe: null,
      listados: [],
      cargando: true,
      busqueda: '',
      personas: [],
      elegidos: [],
      clientes: [],
      clienteElegido: '',
    });
    try {
      const [usuarios, clientes, cliente, miembros, nombres] = await Promise.all([
        usuariosEmpresa(p),
        clientesEmpresa(p),
        clienteDeProyecto(chat),
        miembrosChat(chat.id),
        personasChat(chat, respaldo()),
      ]);
      if (mia !== serieApertura || !vigente() || sel.chatAbierto(ctx.almacen.leer())?.id !== chat.id) return;
      const ids = miembros.map((x) => x.user_id).filter((id) => id !== p.userId);
      ponerPersonas(personasEditor(usuarios, nombres));
      poner({
        clientes,
        clienteElegido: cliente ?? '',
        elegidos: ids,
        listados: ids,
        editorDe: chat.id,
        cargando: false,
      });
    } catch {
      if (mia !== serieApertura || !vigente()) return;
      poner({ cargando: false });
      fallo();
    }
  }

  // Saving writes only what was loaded for this chat: until then the button stays disabled.
  const guardarEditorGrupo = () =>
    unaVez(async (vigente) => {
      const p = perfil();
      const chat = sel.chatAbierto(ctx.almacen.leer());
      const s = leer();
      if (!p || !chat || s.editorDe !== chat.id) return;
      await guardarDatosChat(chat, s.nombre, s.descripcion);
      await cambiarClienteProyecto(chat, s.clienteElegido || null);
      const actuales = (await miembrosChat(chat.id)).map((x) => x.user_id);
      for (const id of s.elegidos) {
        if (actuales.includes(id)) continue;
        const persona = s.personas.find((x) => x.id === id);
        if (persona) await agregarMiembro(p, chat, persona);
      }
      // A member someone else added after the editor opened was never listed: it stays.
      for (const id of actuales) {
        if (id === p.userId || s.elegidos.includes(id) || !s.listados.includes(id)) continue;
        await quitarMiembro(p, chat, id, s.personas.find((x) => x.id === id)?.name ?? '');
      }
      if (!vigente()) return;
      const nombre = s.nombre.trim();
      if (sel.chatAbierto(ctx.almacen.leer())?.id === chat.id)
        m.setChatAbierto({ ...chat, name: nombre, description: s.descripcion.trim() });
      // A group's title is its name: the header shows the new one before the list comes back.
      ctx.almacen.poner('lista', (l) => ({ titulos: { ...l.titulos, [chat.id]: nombre } }));
      ctx.setPanelActivo?.('chats');
      m.cargarLista();
    });

  const salirDelGrupo = () =>
    unaVez(async (vigente) => {
      const p = perfil();
      const chat = sel.chatAbierto(ctx.almacen.leer());
      if (!p || !chat) return;
      await quitarMiembro(p, chat, p.userId);
      if (!vigente()) return;
      m.setChatAbierto(null);
      ctx.setPanelActivo?.('chats');
      m.cargarLista();
    });

  const cancelar = () => ctx.setPanelActivo?.('chats');

  return {
    abrirNuevoChat,
    buscar,
    elegir,
    crearChatNuevo,
    abrirEditorGrupo,
    guardarEditorGrupo,
    salirDelGrupo,
    cancelar,
    archivarChat: activarChat,
    cambiar: (campo, valor) => poner({ [campo]: valor }),
  };
}
