export default function Aplicacion() {
  return (
    <main className="app-shell">
      <h1 className="app-title">Skiro Nusta</h1>
    </main>
  );
}
