import { idiomas, textoPlano } from '../nucleo/textos.js';

// Each language is offered under its own name, whatever the current language.
export default function SelectorIdioma({ idioma, alCambiar, etiqueta }) {
  return (
    <select value={idioma} aria-label={etiqueta} onChange={(e) => alCambiar(e.target.value)}>
      {idiomas.map((codigo) => (
        <option key={codigo} value={codigo}>
          {textoPlano(codigo, 'languageName')}
        </option>
      ))}
    </select>
  );
}
