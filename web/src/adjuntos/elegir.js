// One chosen, pasted or dropped file: checked, uploaded, then shown in the open chat.
import { LIMITE_ADJUNTO, subirAdjunto, tipoAdjuntoValido } from './adjuntos.js';

// `n`: the messaging core of the moment ({ perfil, chatAbierto, ponerFila, cargarLista,
// mostrarToast, textos, vigente }); `vigente()` is false once the user who chose the file has
// left the window: the upload's outcome is hers, and nothing of it shows to the next user.
export async function adjuntarElegido(archivo, n) {
  const { perfil, chatAbierto: chat, textos, mostrarToast } = n;
  if (!perfil || !chat || !archivo) return;
  if (!tipoAdjuntoValido(archivo.type)) {
    mostrarToast(textos.textoPlano('fileTypeUnsupported'));
    return;
  }
  if (archivo.size > LIMITE_ADJUNTO) {
    mostrarToast(textos.textoComun('errorFileSize'));
    return;
  }
  let fila;
  try {
    fila = await subirAdjunto(perfil, chat, archivo);
  } catch {
    if (n.vigente()) mostrarToast(textos.textoComun('errorUnexpected'));
    return;
  }
  if (!n.vigente()) return;
  n.ponerFila(fila);
  n.cargarLista();
}
