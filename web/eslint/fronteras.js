// The page's import boundaries, checked on every relative import of a file under src/:
//   nucleo/          imports only nucleo/
//   mensajeria/      the messaging core: nucleo/ and itself; never a feature
//   marco/           the frame's pieces: nucleo/ and itself
//   <feature>/       a folder with a ranuras.js: its own files, nucleo/ and the messaging
//                    core's public modules; other features only through ctx.acciones
//   <frame feature>/ any other folder (sesion, ajustes…): its own files, nucleo/ and marco/
//   pruebas/, src/*  test helpers and the page's top (main, Aplicacion, the feature list): free
// A test file may also import pruebas/.
import { existsSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';

const LIBRES = new Set(['pruebas']);

function carpetas(src) {
  const todas = readdirSync(src).filter((n) => statSync(path.join(src, n)).isDirectory());
  const funciones = new Set(todas.filter((n) => existsSync(path.join(src, n, 'ranuras.js'))));
  return { funciones };
}

const esPrueba = (archivo) => /\.test\.[jt]sx?$/.test(archivo);

// Why `desde` (a folder of src/, or '' for src/ itself) may not import `ruta` (relative to src/),
// or null when it may.
function motivo({ desde, ruta, prueba, funciones, publicos }) {
  const [destino, ...resto] = ruta.split('/');
  if (!resto.length) {
    // a file at src/'s top (Aplicacion.jsx, the feature list…)
    return desde === '' || LIBRES.has(desde) ? null : `${desde}/ imports the page's top (${ruta})`;
  }
  if (desde === '' || LIBRES.has(desde) || destino === desde) return null;
  if (prueba && destino === 'pruebas') return null;
  if (destino === 'nucleo') return null;
  if (desde === 'nucleo') return `nucleo/ imports only nucleo/ (not ${ruta})`;
  if (desde === 'mensajeria') {
    return funciones.has(destino)
      ? `the messaging core never imports a feature (${ruta}); it gets them from the feature list`
      : `mensajeria/ imports only nucleo/ and itself (not ${ruta})`;
  }
  if (desde === 'marco') return `marco/ imports only nucleo/ and itself (not ${ruta})`;
  if (funciones.has(desde)) {
    if (destino === 'mensajeria') {
      const modulo = resto.join('/');
      return publicos.includes(modulo)
        ? null
        : `mensajeria/${modulo} is not one of the messaging core's public modules (${publicos.join(', ')})`;
    }
    if (funciones.has(destino)) {
      return `feature ${desde}/ imports feature ${destino}/ (${ruta}); reach it through ctx.acciones.${destino}`;
    }
    return `feature ${desde}/ imports ${ruta}: only its own files, nucleo/ and the core's public modules`;
  }
  if (destino === 'marco') return null;
  return `${desde}/ imports ${ruta}: only its own files, nucleo/ and marco/`;
}

const importaciones = {
  meta: {
    type: 'problem',
    docs: { description: "Keeps the page's folders to their allowed imports" },
    schema: [
      {
        type: 'object',
        properties: { publicos: { type: 'array', items: { type: 'string' } } },
        additionalProperties: false,
      },
    ],
    messages: { frontera: '{{motivo}}' },
  },
  create(context) {
    const archivo = context.filename;
    const src = path.join(context.cwd, 'src');
    const relativo = path.relative(src, archivo);
    if (relativo.startsWith('..') || path.isAbsolute(relativo)) return {};
    const partes = relativo.split(path.sep);
    const desde = partes.length > 1 ? partes[0] : '';
    const { funciones } = carpetas(src);
    const publicos = context.options[0]?.publicos ?? [];
    const prueba = esPrueba(archivo);

    function revisar(nodo) {
      const fuente = nodo?.type === 'Literal' && typeof nodo.value === 'string' ? nodo.value : null;
      if (!fuente || !fuente.startsWith('.')) return;
      const ruta = path.relative(src, path.resolve(path.dirname(archivo), fuente));
      if (ruta.startsWith('..')) return; // outside src/ (the stand-in, for tests)
      const m = motivo({ desde, ruta: ruta.split(path.sep).join('/'), prueba, funciones, publicos });
      if (m) context.report({ node: nodo, messageId: 'frontera', data: { motivo: m } });
    }
    return {
      ImportDeclaration: (n) => revisar(n.source),
      ImportExpression: (n) => revisar(n.source),
      ExportNamedDeclaration: (n) => revisar(n.source),
      ExportAllDeclaration: (n) => revisar(n.source),
      // a test's module mock names the module it stands for
      CallExpression(n) {
        const c = n.callee;
        if (c.type === 'MemberExpression' && c.object.name === 'vi' && ['mock', 'doMock'].includes(c.property.name)) {
          revisar(n.arguments[0]);
        }
      },
    };
  },
};

export default { rules: { importaciones } };
