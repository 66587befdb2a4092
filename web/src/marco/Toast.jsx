import { mostrarToast } from '../nucleo/toast.js';

export default function Toast({ texto, textoChat }) {
  if (!texto) return null;
  return (
    <div className="toast" role="alert">
      <span>{texto}</span>
      <button type="button" aria-label={textoChat('close')} onClick={() => mostrarToast('')}>
        ×
      </button>
    </div>
  );
}
