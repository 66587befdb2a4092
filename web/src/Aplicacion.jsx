import { useMensajeriaVacia } from './marco/huecoMensajeria.js';

export default function Aplicacion() {
  /* ===== HUECO MENSAJERÍA: the messaging feature mounts here (see marco/huecoMensajeria.js) ===== */
  const mensajeria = useMensajeriaVacia();
  /* ===== FIN HUECO MENSAJERÍA ===== */
  void mensajeria;
  return (
    <main className="center">
      <h1>Skiro Nusta</h1>
    </main>
  );
}
