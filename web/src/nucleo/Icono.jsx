import { forwardRef } from 'react';

export default function Icono({ nombre }) {
  return <i className={`bi bi-${nombre}`} aria-hidden="true" />;
}

// A button that shows only an icon: its text is both the tooltip and the accessible name.
export const BotonIcono = forwardRef(function BotonIcono({ icono, texto, ...resto }, ref) {
  return (
    <button type="button" className="icon-button" ref={ref} title={texto} aria-label={texto} {...resto}>
      <Icono nombre={icono} />
    </button>
  );
});
