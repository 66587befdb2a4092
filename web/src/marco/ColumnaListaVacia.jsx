// The chat list column as it stands while no messaging feature fills it.
export default function ColumnaListaVacia({ textoChat }) {
  return (
    <section className="sidebar" data-paridad="canales.lista|Chats">
      <header>
        <h1>{textoChat('screenChats')}</h1>
      </header>
      <div className="list">
        <p className="empty">{textoChat('stateNoChats')}</p>
      </div>
    </section>
  );
}
