// @ts-check
// Every slot (ranura) of the messaging core: its kind, where the core uses it and what it
// gets. A feature filling a name missing here is an error (tablero.js).
//
// Kinds:
//   componente  a React component drawn at a fixed position; several features may fill it
//               and are drawn in registration order (<Ranura nombre="…" />).
//   evento      a function the core calls at a moment; every contribution is called in
//               registration order, a failure in one does not stop the others.
//   operacion   one operation; the core shows the button that starts it only when filled.
//               Two features filling it is an error.
//   selector    (estado, ...args) => value read through the store, so what draws it
//               re-renders only when the value changes. One contribution.
//
// Shared types:
/**
 * @typedef {object} Perfil   the signed-in user
 * @property {string} authId
 * @property {string} userId
 * @property {string} email
 * @property {string} displayName
 * @property {string | null} institutionId  the company chosen
 * @property {string} institutionName
 * @property {string} role
 * @property {object[]} institutions  the user's companies
 *
 * @typedef {object} Chat     a chat_threads row
 * @property {string} id
 * @property {string} [institution_id]
 * @property {string} context_type  'personal', 'project' or 'task'
 * @property {string | null} [context_id]
 * @property {string | null} [name]
 * @property {string | null} [description]
 * @property {string | null} [project_id]
 * @property {string | null} [created_by]
 * @property {boolean} [active]
 * @property {string | null} [last_message_at]
 * @property {string | null} [last_message]
 * @property {string | null} [last_sender_name]
 *
 * @typedef {object} Fila     a chat_messages row: { id, thread_id, sender_id, message_type, content, metadata, created_at }
 * @typedef {(clave: string) => string} Texto  textoChat of the current language
 * @typedef {{ fila: Fila, perfil: Perfil, chat: Chat, t: Texto, onError: (texto?: string) => void }} PropsBurbuja
 * @typedef {{ chat: Chat, perfil: Perfil, t: Texto, onError: (texto?: string) => void }} PropsConversacion
 * @typedef {{ t: Texto }} PropsMarco
 */

export const CATALOGO = Object.freeze({
  // ---- rail and chat list ----
  /** operacion () => void — rail "+" and chat-list "+" buttons (new chat). */
  abrirNuevoChat: { tipo: 'operacion', lugar: 'riel, lista' },
  /** operacion () => Promise<void> — rail "my tasks" button; loads, then opens; shows its own toast. */
  abrirMisTareas: { tipo: 'operacion', lugar: 'riel' },
  /** operacion (chat: Chat | null) => void — search buttons of the chat list (null) and of the conversation header (the chat). */
  abrirBuscador: { tipo: 'operacion', lugar: 'lista, cabecera' },
  /** selector (estado) => { [chatId]: { status } } — the list row's WhatsApp mark for status "active". */
  vinculosWhatsApp: { tipo: 'selector', lugar: 'fila de la lista' },

  // ---- main column panels ----
  /** componente PropsMarco — the main column while panelActivo is "new". */
  panelNuevo: { tipo: 'componente', lugar: 'columna principal' },
  /** componente PropsConversacion — the main column while panelActivo is "group" and a chat is open. */
  panelGrupo: { tipo: 'componente', lugar: 'columna principal' },
  /** componente { chat: Chat, t: Texto } — inside the group editor, between the member list and the save button. */
  PanelWhatsapp: { tipo: 'componente', lugar: 'editor de grupo' },
  /** componente PropsMarco — dialogs over the whole window, before the toast. */
  superpuestos: { tipo: 'componente', lugar: 'capa superior' },

  // ---- conversation header ----
  /** operacion () => void — the header's "people" button, drawn for context_type "project". */
  abrirEditorGrupo: { tipo: 'operacion', lugar: 'cabecera' },
  /** operacion (chat: Chat, activo: boolean) => Promise<void> — archive / delete project / reopen buttons (throws on failure). */
  archivarChat: { tipo: 'operacion', lugar: 'cabecera' },

  // ---- conversation body ----
  /** componente PropsConversacion — between the filter tabs and the messages (pinned messages bar). */
  BarraFijados: { tipo: 'componente', lugar: 'sobre los mensajes' },
  /** selector (estado, chat: Chat) => Fila[] — extra rows merged into the conversation by time (task rows no message names). */
  filasDelChat: { tipo: 'selector', lugar: 'mensajes' },
  /** operacion (fila: Fila, marcar: false, userId: string) => Promise<Fila> — the loader's reconcile of rows still uploading. */
  conciliarAdjunto: { tipo: 'operacion', lugar: 'carga de la conversación' },
  /** componente PropsConversacion — inside the conversation, after the composer (cloud file picker). */
  selectorNube: { tipo: 'componente', lugar: 'conversación' },
  /** componente PropsConversacion — inside the conversation, after the composer (new task dialog). */
  formularioTarea: { tipo: 'componente', lugar: 'conversación' },

  // ---- message bubble, in this order ----
  /** operacion (fila: Fila) => boolean — the row came through the WhatsApp bridge: sender line and mark. */
  'burbuja.esMensajeWhatsApp': { tipo: 'operacion', lugar: 'burbuja' },
  /** selector (estado, fila: Fila) => string | undefined — sender name of a bridged row. */
  'burbuja.remitenteWhatsApp': { tipo: 'selector', lugar: 'burbuja' },
  /** componente PropsBurbuja — drawn only when metadata.voice_note is exactly true. */
  'burbuja.ReproductorVoz': { tipo: 'componente', lugar: 'burbuja' },
  /** componente PropsBurbuja — reactions and message extras. */
  'burbuja.ExtrasMensaje': { tipo: 'componente', lugar: 'burbuja' },
  /** componente PropsBurbuja — drawn only under rows of type "task". */
  'burbuja.AccionesTarea': { tipo: 'componente', lugar: 'burbuja' },
  /** componente PropsBurbuja — the attachment view. */
  'burbuja.VistaAdjunto': { tipo: 'componente', lugar: 'burbuja' },
  /** componente PropsBurbuja — drawn only for bridged rows. */
  'burbuja.ReconocerWhatsApp': { tipo: 'componente', lugar: 'burbuja' },
  /** componente PropsBurbuja */
  'burbuja.BotonesWhatsApp': { tipo: 'componente', lugar: 'burbuja' },
  /** componente PropsBurbuja */
  'burbuja.ResultadoWhatsApp': { tipo: 'componente', lugar: 'burbuja' },
  /** selector (estado, fila: Fila) => boolean — the action row shows "unpin" instead of "pin". */
  'burbuja.estaFijado': { tipo: 'selector', lugar: 'fila de acciones' },
  /** operacion (perfil: Perfil, fila: Fila) => Promise<void> — the action row's pin button (Error "limit" → pinLimit toast). */
  fijarMensaje: { tipo: 'operacion', lugar: 'fila de acciones' },
  /** operacion (fila: Fila) => Promise<void> — the action row's unpin button. */
  desfijarMensaje: { tipo: 'operacion', lugar: 'fila de acciones' },

  // ---- composer, in this order ----
  /** componente PropsConversacion — the composer form's first element (WhatsApp switch). */
  InterruptorWhatsApp: { tipo: 'componente', lugar: 'compositor' },
  /** operacion (file: File) => void — paperclip with its hidden chooser, paste and drop on the conversation. */
  adjuntarArchivo: { tipo: 'operacion', lugar: 'compositor' },
  /** operacion () => Promise<object[]> — the cloud button; the core shows its busy icon while it runs. */
  listarArchivosNube: { tipo: 'operacion', lugar: 'compositor' },
  /** operacion (lista: object[]) => void — opens the cloud picker with what listarArchivosNube gave. */
  abrirSelectorNube: { tipo: 'operacion', lugar: 'compositor' },
  /** componente { s: Perfil, h: Chat, t: Texto, onSent: (fila) => void, onError } — after the send button. */
  GrabadorVoz: { tipo: 'componente', lugar: 'compositor' },
  /** operacion () => void — the composer's task button; the core then loads the company's people. */
  abrirFormularioTarea: { tipo: 'operacion', lugar: 'compositor' },
  /** evento () => void — a text went to the outbox instead of being stored. */
  alEncolar: { tipo: 'evento', lugar: 'envío' },
});

export const TIPOS = Object.freeze(['componente', 'evento', 'operacion', 'selector']);
