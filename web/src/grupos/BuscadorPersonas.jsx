import Icono from '../nucleo/Icono.jsx';

// The platform-wide people search field of both screens.
export default function BuscadorPersonas({ valor, t, onCambio }) {
  return (
    <label className="people-search">
      <Icono nombre="search" />
      <input
        type="search"
        value={valor}
        aria-label={t('search_external_user')}
        placeholder={t('search_external_placeholder')}
        onChange={(e) => onCambio(e.target.value)}
      />
    </label>
  );
}
