import Icono from '../nucleo/Icono.jsx';

export default function PanelBienvenida({ textoChat }) {
  return (
    <main className="panel welcome">
      <Icono nombre="chat-dots" />
      <h2>{textoChat('stateNoChats')}</h2>
    </main>
  );
}
