// A backend client double for unit tests: records every query and answers from a table.
export function clienteFalso({ tablas = {}, rpc = {}, auth = {} } = {}) {
  const consultas = [];
  const llamadasRpc = [];
  const cliente = {
    consultas,
    llamadasRpc,
    from(tabla) {
      const q = { tabla, pasos: [] };
      consultas.push(q);
      const cadena = new Proxy(
        {},
        {
          get(_o, prop) {
            if (prop === 'then') {
              const r = tablas[tabla];
              const valor = typeof r === 'function' ? r(q) : (r ?? { data: [], error: null });
              return (ok, mal) => Promise.resolve(valor).then(ok, mal);
            }
            return (...args) => {
              q.pasos.push([prop, ...args]);
              return cadena;
            };
          },
        },
      );
      return cadena;
    },
    async rpc(nombre, args) {
      llamadasRpc.push([nombre, args]);
      const r = rpc[nombre];
      return typeof r === 'function' ? r(args) : (r ?? { data: null, error: null });
    },
    auth: {
      oyentes: new Set(),
      // What the auth client tells its subscribers ('SIGNED_OUT' when it drops the session).
      emitir(evento, sesion = null) {
        for (const fn of [...cliente.auth.oyentes]) fn(evento, sesion);
      },
      onAuthStateChange(fn) {
        cliente.auth.oyentes.add(fn);
        return { data: { subscription: { unsubscribe: () => cliente.auth.oyentes.delete(fn) } } };
      },
      signOut: async (o) => (auth.signOut ? auth.signOut(o) : { error: null }),
      signInWithPassword: async (o) => auth.signInWithPassword(o),
      getSession: async () => (auth.getSession ? auth.getSession() : { data: { session: null } }),
      refreshSession: async () => auth.refreshSession(),
    },
  };
  return cliente;
}
