// Pieces both screens share: the header with its cancel button, and a text field of the form.
export function Cabecera({ titulo, t, onCancelar }) {
  return (
    <header>
      <h2>{titulo}</h2>
      <button type="button" className="quiet" onClick={onCancelar}>
        {t('cancel')}
      </button>
    </header>
  );
}

export function CampoTexto({ etiqueta, valor, multilinea = false, onCambio }) {
  const cambiar = (e) => onCambio(e.target.value);
  return (
    <label>
      {etiqueta}
      {multilinea ? (
        <textarea rows={3} value={valor} onChange={cambiar} />
      ) : (
        <input type="text" value={valor} onChange={cambiar} />
      )}
    </label>
  );
}
