// The maker's site: where installer links point; locally a page says how to get a build.
import http from 'node:http';

async function sitio({ req, url }) {
  if (req.method !== 'GET' && req.method !== 'HEAD')
    return { estado: 405, cuerpo: 'Method not allowed', cabeceras: { 'Content-Type': 'text/plain; charset=utf-8' } };
  const m = url.pathname.match(/^\/downloads\/apps\/(linux|win|mac)\/skiro_nusta\/[^/]+$/);
  if (url.pathname !== '/' && !m)
    return { estado: 404, cuerpo: 'Not found', cabeceras: { 'Content-Type': 'text/plain; charset=utf-8' } };
  const plataforma = m ? { linux: 'Linux', win: 'Windows', mac: 'macOS' }[m[1]] : null;
  const cuerpo = `<!doctype html><html lang="es"><head><meta charset="utf-8"><title>Skiro Nusta</title></head><body>
<h1>Skiro Nusta</h1>
${plataforma ? `<p>Instalador para ${plataforma}.</p>` : ''}
<p>Este es el sitio local de desarrollo: no hay instaladores publicados aquí. La aplicación se compila y se abre con <code>make run</code>.</p>
</body></html>`;
  return { estado: 200, cuerpo, cabeceras: { 'Content-Type': 'text/html; charset=utf-8' } };
}

export function crearServidorSitio({ servicio }) {
  return http.createServer(servicio('sitio', sitio));
}
