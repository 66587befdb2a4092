// The client select: an empty first option, then the company's clients in the loaded order.
export default function SelectorCliente({ clientes, valor, deshabilitado, t, onCambio }) {
  return (
    <label>
      {t('chat_client_optional')}
      <select value={valor} disabled={deshabilitado} onChange={(e) => onCambio(e.target.value)}>
        <option value="">{t('chat_no_client')}</option>
        {clientes.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
      </select>
    </label>
  );
}
