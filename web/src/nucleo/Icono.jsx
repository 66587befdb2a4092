export default function Icono({ nombre }) {
  return <i className={`bi bi-${nombre}`} aria-hidden="true" />;
}
