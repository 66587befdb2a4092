import Icono from '../nucleo/Icono.jsx';

export default function Riel({ textoChat, panelActivo, alChats, alNuevo, alMisTareas, alAjustes }) {
  const activo = (v) => (panelActivo === v ? 'current' : undefined);
  return (
    <aside className="rail">
      <strong className="brand">
        <Icono nombre="chat-square-text" /> Skiro Nusta
      </strong>
      <button type="button" title={textoChat('screenChats')} className={activo('chats')} onClick={alChats}>
        <Icono nombre="chat-dots" />
      </button>
      {alNuevo ? (
        <button type="button" title={textoChat('new_chat')} className={activo('new')} onClick={alNuevo}>
          <Icono nombre="plus-lg" />
        </button>
      ) : null}
      {alMisTareas ? (
        <button type="button" title={textoChat('my_tasks')} onClick={alMisTareas}>
          <Icono nombre="check2-square" />
        </button>
      ) : null}
      <button type="button" title={textoChat('screenSettings')} className={activo('settings')} onClick={alAjustes}>
        <Icono nombre="gear" />
      </button>
    </aside>
  );
}
