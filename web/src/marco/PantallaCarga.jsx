import Icono from '../nucleo/Icono.jsx';

export default function PantallaCarga({ textoChat }) {
  return (
    <main className="center">
      <Icono nombre="chat-dots" />
      <p>{textoChat('loading')}</p>
    </main>
  );
}
