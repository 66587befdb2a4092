// The page's own rules.
//
// importaciones: the import boundaries, checked on every form that names a file of src/ (import
// and export ... from, import(), import.meta.glob, new URL(…, import.meta.url), new Worker,
// require, a test's vi.mock and its kin), relative or root-absolute, each resolved to the folder it reaches:
//   nucleo/          imports only nucleo/
//   mensajeria/      the messaging core: nucleo/ and itself; never a feature
//   marco/           the frame's pieces: nucleo/ and itself
//   <feature>/       a folder with a ranuras.js: its own files, nucleo/ and the messaging
//                    core's public modules; other features only through ctx.acciones
//   <frame feature>/ any other folder (sesion, ajustes…): its own files, nucleo/ and marco/
//   pruebas/, src/*  test helpers and the page's top (main, Aplicacion, the feature list): free
// A test file may also import pruebas/. Outside the free folders, an import whose folder is a
// wildcard or is made at run time is refused: its reach cannot be judged. The gatherings named in
// the options (a file and the one glob it may use, as nucleo/textos.js collects every textos.js)
// are the exceptions.
//
// lecturas: a feature reads the messaging core's state only through sel (mensajeria/almacen.js):
// never a slice by its name, nor the core's values through its actions object (ctx.m).
//
// sin-fallos-mudos: a failure is never let go without a word (intentar of nucleo/fallos.js says
// it on the console).
//
// ts-check: the file's JSDoc types are checked (it begins with // @ts-check and never turns the
// check off).
import { existsSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const LIBRES = new Set(['pruebas']);
// What makes a path segment a glob pattern (Vite's globs: no extglob).
const COMODIN = /[*?[\]{}]/;

function carpetas(src) {
  const todas = readdirSync(src).filter((n) => statSync(path.join(src, n)).isDirectory());
  const funciones = new Set(todas.filter((n) => existsSync(path.join(src, n, 'ranuras.js'))));
  return { funciones };
}

const esPrueba = (archivo) => /\.test\.[jt]sx?$/.test(archivo);

// Why `desde` (a folder of src/, or '' for src/ itself) may not import `ruta` (relative to src/),
// or null when it may.
function motivo({ desde, ruta, prueba, funciones, publicos }) {
  if (desde === '' || LIBRES.has(desde)) return null;
  const [destino, ...resto] = ruta.split('/');
  if (COMODIN.test(destino)) return `${desde}/ imports ${ruta}, which may be any folder: name the folder`;
  // a file at src/'s top (Aplicacion.jsx, the feature list…)
  if (!resto.length) return `${desde}/ imports the page's top (${ruta})`;
  if (destino === desde) return null;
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

function variableDe(scope, nombre) {
  for (let s = scope; s; s = s.upper) {
    const v = s.set.get(nombre);
    if (v) return v;
  }
  return null;
}

// The value a const was given, when it has one and only one definition.
function inicialDe(scope, id) {
  const v = variableDe(scope, id.name);
  const def = v?.defs.length === 1 ? v.defs[0] : null;
  if (def?.type !== 'Variable' || def.parent.kind !== 'const' || def.node.id.type !== 'Identifier') return null;
  return def.node.init;
}

// A text written out in the source: a string, a template without holes, or a const holding one.
function textoDe(nodo, scope, vueltas = 0) {
  if (!nodo || vueltas > 8) return null;
  if (nodo.type === 'Literal') return typeof nodo.value === 'string' ? nodo.value : null;
  if (nodo.type === 'TemplateLiteral' && !nodo.expressions.length) return nodo.quasis[0].value.cooked;
  if (nodo.type === 'Identifier') return textoDe(inicialDe(scope, nodo), scope, vueltas + 1);
  return null;
}

// An import's target as written, with '*' for each part made at run time (the pattern Vite
// turns a template import into).
function patronDe(nodo, scope, vueltas = 0) {
  const texto = textoDe(nodo, scope);
  if (texto !== null) return texto;
  if (vueltas > 8) return '*';
  if (nodo?.type === 'TemplateLiteral') {
    return nodo.quasis.map((q) => q.value.cooked).join('*');
  }
  if (nodo?.type === 'BinaryExpression' && nodo.operator === '+') {
    return patronDe(nodo.left, scope, vueltas + 1) + patronDe(nodo.right, scope, vueltas + 1);
  }
  if (nodo?.type === 'Identifier') {
    const inicial = inicialDe(scope, nodo);
    if (inicial) return patronDe(inicial, scope, vueltas + 1);
  }
  return '*';
}

// Does the glob segment `patron` match the name `nombre`?
function segmentoCoincide(patron, nombre) {
  let re = '';
  for (let i = 0; i < patron.length; i++) {
    const c = patron[i];
    if (c === '*') re += '[^/]*';
    else if (c === '?') re += '[^/]';
    else if (c === '{') re += '(?:';
    else if (c === '}') re += ')';
    else if (c === ',') re += '|';
    else if (c === '[' || c === ']') re += c;
    else re += c.replace(/[.+^$()|\\]/g, '\\$&');
  }
  try {
    return new RegExp(`^${re}$`).test(nombre);
  } catch {
    return true; // a pattern we cannot read may match
  }
}

// The part of the absolute path (or glob) `ruta` inside `src`, '**' when it may reach anywhere
// in it, or null when it lies elsewhere.
function dentroDe(ruta, src) {
  const p = ruta.split('/');
  const s = src.split('/');
  for (let i = 0; i < s.length; i++) {
    if (i >= p.length) return null; // src/ itself or above it: not a file of it
    if (p[i] === '**') return '**';
    if (p[i] === s[i] || (COMODIN.test(p[i]) && segmentoCoincide(p[i], s[i]))) continue;
    return null;
  }
  return p.slice(s.length).join('/');
}

// The places (absolute paths or globs) a written target can reach: relative to `dir`,
// root-absolute as Vite serves it (or a path on disk), /@fs/ and file: URLs. A package is none.
function lugaresDe(fuente, { dir, raiz, glob }) {
  if (!glob) fuente = fuente.replace(/[?#].*$/, ''); // ?raw, ?url… name the same file
  if (fuente.startsWith('file:')) {
    try {
      return [fileURLToPath(fuente)];
    } catch {
      return [];
    }
  }
  if (fuente.startsWith('/@fs/')) return [fuente.slice(4)];
  if (fuente.startsWith('/')) return [path.join(raiz, fuente), path.normalize(fuente)];
  if (fuente === '.' || fuente === '..' || fuente.startsWith('./') || fuente.startsWith('../')) {
    return [path.resolve(dir, fuente)];
  }
  if (glob && fuente.startsWith('**')) return [path.join(raiz, fuente)];
  return [];
}

const importaciones = {
  meta: {
    type: 'problem',
    docs: { description: "Keeps the page's folders to their allowed imports" },
    schema: [
      {
        type: 'object',
        properties: {
          publicos: { type: 'array', items: { type: 'string' } },
          reuniones: {
            type: 'array',
            items: {
              type: 'object',
              properties: { archivo: { type: 'string' }, patron: { type: 'string' } },
              required: ['archivo', 'patron'],
              additionalProperties: false,
            },
          },
        },
        additionalProperties: false,
      },
    ],
    messages: {
      frontera: '{{motivo}}',
      ilegible: '{{forma}} with a target made at run time ({{patron}}): write out the file it imports',
    },
  },
  create(context) {
    const archivo = context.filename;
    const raiz = context.cwd;
    const src = path.join(raiz, 'src');
    const relativo = path.relative(src, archivo);
    if (relativo.startsWith('..') || path.isAbsolute(relativo)) return {};
    const partes = relativo.split(path.sep);
    const desde = partes.length > 1 ? partes[0] : '';
    const libre = desde === '' || LIBRES.has(desde);
    const { funciones } = carpetas(src);
    const publicos = context.options[0]?.publicos ?? [];
    const reuniones = (context.options[0]?.reuniones ?? []).filter((r) => r.archivo === partes.join('/'));
    const prueba = esPrueba(archivo);
    const scope = (nodo) => context.sourceCode.getScope(nodo);

    function juzgar(nodo, fuente, { base = path.dirname(archivo), glob = false } = {}) {
      for (const lugar of lugaresDe(fuente, { dir: base, raiz, glob })) {
        const ruta = dentroDe(lugar, src);
        if (ruta === null) continue; // outside src/ (a package, the stand-in for tests)
        if (glob && reuniones.some((r) => r.patron === ruta)) continue;
        const m = motivo({ desde, ruta, prueba, funciones, publicos });
        if (m) context.report({ node: nodo, messageId: 'frontera', data: { motivo: m } });
        return;
      }
    }

    // One target: written out, or a pattern with '*' for the parts made at run time.
    function revisar(nodo, forma) {
      if (!nodo) return;
      const patron = patronDe(nodo, scope(nodo));
      if (patron.startsWith('*')) {
        if (!libre) context.report({ node: nodo, messageId: 'ilegible', data: { forma, patron } });
        return;
      }
      juzgar(nodo, patron, { glob: patron.includes('*') });
    }

    // import.meta.glob(patterns, { base }): each pattern (but the exclusions) as a glob.
    function revisarGlob(n) {
      const [patrones, opciones] = n.arguments;
      const lista = patrones?.type === 'ArrayExpression' ? patrones.elements : [patrones];
      let base = path.dirname(archivo);
      const propBase = opciones?.type === 'ObjectExpression' && opciones.properties.find((p) => p.key?.name === 'base');
      if (propBase) {
        const b = textoDe(propBase.value, scope(n));
        if (b === null) {
          if (!libre) context.report({ node: propBase, messageId: 'ilegible', data: { forma: 'a glob', patron: '?' } });
          return;
        }
        base = b.startsWith('/') ? path.join(raiz, b) : path.resolve(base, b);
      }
      for (const e of lista) {
        const p = textoDe(e, scope(n));
        if (p === null) {
          if (!libre) context.report({ node: e ?? n, messageId: 'ilegible', data: { forma: 'a glob', patron: '?' } });
          continue;
        }
        if (p.startsWith('!')) continue;
        juzgar(e, p, { base, glob: true });
      }
    }

    const esImportMeta = (o) => o?.type === 'MetaProperty' && o.meta.name === 'import' && o.property.name === 'meta';
    const VITEST = ['mock', 'doMock', 'unmock', 'doUnmock', 'importActual', 'importMock'];

    return {
      ImportDeclaration: (n) => revisar(n.source, 'import'),
      ImportExpression: (n) => revisar(n.source, 'import()'),
      ExportNamedDeclaration: (n) => n.source && revisar(n.source, 'export … from'),
      ExportAllDeclaration: (n) => revisar(n.source, 'export * from'),
      CallExpression(n) {
        const c = n.callee;
        const arg = n.arguments[0];
        if (c.type === 'MemberExpression' && esImportMeta(c.object)) {
          const nombre = c.property.name;
          if (nombre === 'glob' || nombre === 'globEager') revisarGlob(n);
          else if (nombre === 'resolve') revisar(arg, 'import.meta.resolve');
        } else if (c.type === 'MemberExpression' && c.object.name === 'vi' && VITEST.includes(c.property.name)) {
          // a test's module mock names the module it stands for (an import() there is judged as such)
          if (arg?.type !== 'ImportExpression') revisar(arg, `vi.${c.property.name}`);
        } else if (c.type === 'Identifier' && c.name === 'require') {
          revisar(arg, 'require');
        }
      },
      // new URL('…', import.meta.url): a file of the page as an asset or a worker; new Worker('…')
      NewExpression(n) {
        const [destino, desdeUrl] = n.arguments;
        const trabajador = n.callee.type === 'Identifier' && ['Worker', 'SharedWorker'].includes(n.callee.name);
        if (trabajador && destino && destino.type !== 'NewExpression') revisar(destino, `new ${n.callee.name}`);
        else if (
          n.callee.type === 'Identifier' &&
          n.callee.name === 'URL' &&
          desdeUrl?.type === 'MemberExpression' &&
          esImportMeta(desdeUrl.object) &&
          desdeUrl.property.name === 'url'
        ) {
          revisar(destino, 'new URL');
        }
      },
    };
  },
};

// The name a member read or a destructured key spells, when it is written out.
function claveDe(nodo, computado, scope) {
  if (!computado) return nodo.type === 'Identifier' ? nodo.name : null;
  return textoDe(nodo, scope);
}

const nombreFuncion = (f) =>
  f.id?.name ?? (f.parent?.type === 'VariableDeclarator' && f.parent.id.type === 'Identifier' ? f.parent.id.name : '');

const lecturas = {
  meta: {
    type: 'problem',
    docs: { description: "Keeps a feature's reads of the messaging core's state to sel" },
    schema: [
      {
        type: 'object',
        properties: {
          secciones: { type: 'array', items: { type: 'string' } },
          valores: { type: 'array', items: { type: 'string' } },
        },
        additionalProperties: false,
      },
    ],
    messages: {
      seccion:
        "A feature reads the messaging core's slices through sel (mensajeria/almacen.js), not by name ({{nombre}}).",
      valor: "ctx.m holds the core's actions; its state ({{nombre}}) is read through sel (mensajeria/almacen.js).",
      computado: "ctx.m read by a name made at run time: call the core's actions by name, read its state through sel.",
      entero: "ctx.m handed on whole ({{como}}): call the core's actions by name, read its state through sel.",
    },
  },
  create(context) {
    const secciones = new Set(context.options[0]?.secciones ?? []);
    const valores = new Set(context.options[0]?.valores ?? []);
    const sc = context.sourceCode;

    // The key that binds `id` in a destructuring pattern ({ m } or { m: x } or { m = d }).
    function claveQueEnlaza(id) {
      let n = id;
      if (n.parent?.type === 'AssignmentPattern' && n.parent.left === n) n = n.parent;
      const p = n.parent;
      if (p?.type === 'Property' && p.value === n && p.parent.type === 'ObjectPattern') {
        return claveDe(p.key, p.computed, sc.getScope(p));
      }
      return null;
    }

    // A component's parameters are its properties: an `m` among them is its own.
    function enParametrosDeComponente(def) {
      return def.type === 'Parameter' && /^[A-Z]/.test(nombreFuncion(def.node));
    }

    // Is `v` a variable holding the core's actions object?
    const vistas = new Map();
    function variableDelNucleo(v) {
      if (!v) return false;
      if (vistas.has(v)) return vistas.get(v);
      vistas.set(v, false);
      const si = v.defs.some((def) => {
        if (enParametrosDeComponente(def)) return false;
        if (claveQueEnlaza(def.name) === 'm') return true;
        return def.type === 'Variable' && def.node.id === def.name && def.node.init && esNucleo(def.node.init);
      });
      vistas.set(v, si);
      return si;
    }

    // Is the expression the core's actions object: something's `m` (ctx.m,
    // useContextoMensajeria().m), or a variable bound to it?
    function esNucleo(nodo) {
      if (!nodo) return false;
      if (nodo.type === 'ChainExpression') return esNucleo(nodo.expression);
      if (nodo.type === 'MemberExpression') return claveDe(nodo.property, nodo.computed, sc.getScope(nodo)) === 'm';
      if (nodo.type === 'Identifier') return variableDelNucleo(variableDe(sc.getScope(nodo), nodo.name));
      return false;
    }

    // Is the pattern (or the pattern it sits in) a component's parameter, its properties?
    function deComponente(patron) {
      let n = patron;
      for (;;) {
        if (n.parent?.type === 'AssignmentPattern' && n.parent.left === n) n = n.parent;
        else if (n.parent?.type === 'Property' && n.parent.value === n) n = n.parent.parent;
        else break;
      }
      const f = n.parent;
      return Boolean(f && /Function/.test(f.type) && f.params.includes(n) && /^[A-Z]/.test(nombreFuncion(f)));
    }

    // Does the pattern take apart the core's actions object?
    function patronDelNucleo(patron) {
      let n = patron;
      if (n.parent?.type === 'AssignmentPattern' && n.parent.left === n) {
        if (esNucleo(n.parent.right)) return true; // ({ chats } = ctx.m) => …
        n = n.parent;
      }
      const p = n.parent;
      if (p?.type === 'VariableDeclarator' && p.id === n) return esNucleo(p.init);
      if (p?.type === 'AssignmentExpression' && p.left === n) return esNucleo(p.right);
      if (p?.type === 'Property' && p.value === n && p.parent.type === 'ObjectPattern') {
        return !deComponente(p.parent) && claveDe(p.key, p.computed, sc.getScope(p)) === 'm';
      }
      return false;
    }

    // Where the core's actions object may stand: as the object of a member read (judged by its
    // name), or given a name of its own (followed), or taken apart (judged key by key).
    function revisarUso(nodo) {
      let n = nodo;
      while (n.parent?.type === 'ChainExpression') n = n.parent;
      const p = n.parent;
      if (p?.type === 'MemberExpression' && p.object === n) return;
      if (p?.type === 'VariableDeclarator' && p.init === n) return;
      if (p?.type === 'AssignmentExpression' && p.right === n && p.left.type === 'ObjectPattern') return;
      if (p?.type === 'AssignmentPattern' && p.right === n && p.left.type === 'ObjectPattern') return;
      context.report({ node: nodo, messageId: 'entero', data: { como: sc.getText(p ?? nodo).slice(0, 60) } });
    }

    return {
      MemberExpression(n) {
        const nombre = claveDe(n.property, n.computed, sc.getScope(n));
        if (nombre !== null && secciones.has(nombre)) {
          context.report({ node: n.property, messageId: 'seccion', data: { nombre } });
          return;
        }
        if (nombre === 'm' && esNucleo(n)) revisarUso(n);
        if (!esNucleo(n.object)) return;
        if (nombre === null) context.report({ node: n.property, messageId: 'computado' });
        else if (valores.has(nombre)) context.report({ node: n.property, messageId: 'valor', data: { nombre } });
      },
      ObjectPattern(n) {
        if (deComponente(n)) return; // a component's own properties
        const delNucleo = patronDelNucleo(n);
        for (const p of n.properties) {
          if (p.type === 'RestElement') {
            if (delNucleo) context.report({ node: p, messageId: 'entero', data: { como: sc.getText(p) } });
            continue;
          }
          const nombre = claveDe(p.key, p.computed, sc.getScope(p));
          if (nombre !== null && secciones.has(nombre)) {
            context.report({ node: p.key, messageId: 'seccion', data: { nombre } });
          } else if (delNucleo && nombre === null) {
            context.report({ node: p.key, messageId: 'computado' });
          } else if (delNucleo && valores.has(nombre)) {
            context.report({ node: p.key, messageId: 'valor', data: { nombre } });
          }
        }
      },
      // Every read of a variable bound to the core's actions object.
      'Program:exit'(programa) {
        const pendientes = [sc.getScope(programa)];
        while (pendientes.length) {
          const s = pendientes.pop();
          pendientes.push(...s.childScopes);
          for (const v of s.variables) {
            if (!variableDelNucleo(v)) continue;
            for (const r of v.references) if (r.isRead() && !r.init) revisarUso(r.identifier);
          }
        }
      },
    };
  },
};

// Does the handler give nothing back (no statement, undefined, void of a name)? Such a
// rejection handler lets the failure go without a word.
function daNada(f, scope, vueltas = 0) {
  if (!f || vueltas > 4) return false;
  if (f.type === 'MemberExpression') {
    return f.object.type === 'Identifier' && f.object.name === 'Function' && f.property.name === 'prototype';
  }
  if (f.type === 'Identifier') {
    const v = variableDe(scope, f.name);
    const def = v?.defs.length === 1 ? v.defs[0] : null;
    if (def?.type === 'FunctionName') return daNada(def.node, scope, vueltas + 1);
    if (def?.type === 'Variable' && def.parent.kind === 'const') return daNada(def.node.init, scope, vueltas + 1);
    return false;
  }
  if (f.type !== 'ArrowFunctionExpression' && f.type !== 'FunctionExpression' && f.type !== 'FunctionDeclaration') {
    return false;
  }
  return f.body.type === 'BlockStatement' ? bloqueSinNada(f.body) : esNada(f.body);
}

const esNada = (e) =>
  (e.type === 'Identifier' && e.name === 'undefined') ||
  (e.type === 'UnaryExpression' && e.operator === 'void' && ['Literal', 'Identifier'].includes(e.argument.type));

// A statement that does nothing: `;`, a bare name or value, void of one.
const sentenciaVacia = (s) =>
  s.type === 'EmptyStatement' ||
  (s.type === 'ExpressionStatement' &&
    (['Literal', 'Identifier'].includes(s.expression.type) || esNada(s.expression))) ||
  (s.type === 'BlockStatement' && s.body.every(sentenciaVacia));

// A block that does nothing, or nothing but return nothing.
function bloqueSinNada(bloque) {
  const resto = bloque.body.filter((s) => !sentenciaVacia(s));
  if (!resto.length) return true;
  const [s] = resto;
  return resto.length === 1 && s.type === 'ReturnStatement' && (!s.argument || esNada(s.argument));
}

const sinFallosMudos = {
  meta: {
    type: 'problem',
    docs: { description: 'A failure is never let go without a word' },
    schema: [],
    messages: {
      captura: 'This catch swallows the failure: use intentar(motivo, …) of nucleo/fallos.js.',
      manejador: '{{como}} swallows the failure: use intentar(motivo, promise) of nucleo/fallos.js.',
    },
  },
  create(context) {
    const sc = context.sourceCode;
    return {
      CatchClause(n) {
        if (bloqueSinNada(n.body)) context.report({ node: n, messageId: 'captura' });
      },
      CallExpression(n) {
        const c = n.callee;
        if (c.type !== 'MemberExpression') return;
        const nombre = claveDe(c.property, c.computed, sc.getScope(n));
        const manejador = nombre === 'catch' ? n.arguments[0] : nombre === 'then' ? n.arguments[1] : null;
        if (manejador && daNada(manejador, sc.getScope(n))) {
          context.report({
            node: manejador,
            messageId: 'manejador',
            data: { como: nombre === 'catch' ? '.catch(() => nothing)' : '.then(f, () => nothing)' },
          });
        }
      },
    };
  },
};

const tsCheck = {
  meta: {
    type: 'problem',
    docs: { description: "The file's JSDoc types are checked" },
    schema: [],
    messages: {
      falta: 'Begin this file with // @ts-check: its JSDoc types are checked.',
      apagado: '@ts-nocheck turns off the check this file must keep.',
    },
  },
  create(context) {
    const sc = context.sourceCode;
    return {
      Program(n) {
        const comentarios = sc.getAllComments();
        const primero = n.body[0]?.range[0] ?? Infinity;
        const marca = (c, palabra) => new RegExp(`^\\s*${palabra}(\\s|$)`).test(c.value);
        if (!comentarios.some((c) => c.type === 'Line' && c.range[0] < primero && marca(c, '@ts-check'))) {
          context.report({ node: n, loc: { line: 1, column: 0 }, messageId: 'falta' });
        }
        for (const c of comentarios) {
          if (/@ts-nocheck\b/.test(c.value)) context.report({ loc: c.loc, messageId: 'apagado' });
        }
      },
    };
  },
};

export default { rules: { importaciones, lecturas, 'sin-fallos-mudos': sinFallosMudos, 'ts-check': tsCheck } };
