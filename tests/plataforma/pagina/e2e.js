// Fixture of the end-to-end suites: exercises the bridge from a page of the application's
// own origin and prints one line "RESULTADO <json>" on the console (test builds copy the
// console to stdout). The query chooses the run: ?fase=comandos | guardar&valor=X | leer
// | nucleo (the in-process suite, which reports through its own command) | cierre (the
// in-process suite of the exit: listens to the request to close unless &escucha=0, says so
// with prueba_avisada, answers it when &contesta=1, and calls prueba_listo once listening, then
// prueba_guardar when &guarda=1).
const params = new URLSearchParams(location.search);
const fase = params.get("fase") ?? "comandos";
const r = {};

const intento = async (nombre, args) => {
  console.log("PASO " + nombre);  // shows where a stuck run stopped
  try {
    return { ok: true, valor: await window.puenteTolvek.invocar(nombre, args) };
  } catch (e) {
    return { ok: false, error: e };
  }
};

const informar = async () => {
  if (fase === "nucleo") {
    await window.puenteTolvek.invocar("prueba_informe", r);
  } else {
    console.log("RESULTADO " + JSON.stringify(r));
  }
};

const inlineBloqueado = () =>
  new Promise((resolver) => {
    let visto = false;
    document.addEventListener("securitypolicyviolation", (e) => {
      if (e.violatedDirective.startsWith("script-src")) visto = true;
    });
    const s = document.createElement("script");
    s.textContent = "window.__enLinea = true;";
    document.head.append(s);
    setTimeout(() => resolver(visto && window.__enLinea === undefined), 300);
  });

const navegacionRechazada = () =>
  new Promise((resolver) => {
    const antes = location.href;
    const ventana = window.open("https://example.com/", "_blank");
    location.href = "https://example.com/";
    setTimeout(() => resolver(location.href === antes && ventana === null), 700);
  });

// The real page's stylesheet, served from the table, brings the icon font under the policy.
const fuenteIconos = async () => {
  const html = await (await fetch("/index.html")).text();
  const href = /<link rel="stylesheet" crossorigin href="([^"]+)"/.exec(html)?.[1];
  if (!href) return "sin hoja de estilos";
  const link = document.createElement("link");
  link.rel = "stylesheet";
  link.href = href;
  await new Promise((ok, mal) => { link.onload = ok; link.onerror = mal; document.head.append(link); });
  const i = document.createElement("i");
  i.className = "bi bi-chat";
  document.body.append(i);
  await Promise.race([document.fonts.load("1em bootstrap-icons"), new Promise((ok) => setTimeout(ok, 3000))]);
  return document.fonts.check("1em bootstrap-icons") &&
    [...document.fonts].some((f) => f.family.replaceAll('"', "") === "bootstrap-icons" && f.status === "loaded");
};

async function comandos() {
  const p = window.puenteTolvek;
  r.puente = typeof p === "object" && Object.isFrozen(p) && typeof p.invocar === "function" &&
    typeof p.canal === "function";
  r.origen = location.origin;
  r.seguro = window.isSecureContext;
  r.propios = {
    tolvek_cache_leer: await intento("tolvek_cache_leer", { userId: "u1" }),
    tolvek_cache_guardar: await intento("tolvek_cache_guardar", { userId: "u1", value: "{}" }),
    tolvek_cache_borrar: await intento("tolvek_cache_borrar", { userId: "u1" }),
    tolvek_sesion_leer: await intento("tolvek_sesion_leer", {}),
    tolvek_sesion_guardar: await intento("tolvek_sesion_guardar", { value: "{}" }),
    tolvek_sesion_borrar: await intento("tolvek_sesion_borrar", {}),
    tolvek_modelo_estado: await intento("tolvek_modelo_estado", {}),
    tolvek_transcribir: await intento("tolvek_transcribir", new Uint8Array([1, 2, 3])),
    tolvek_abrir_enlace: await intento("tolvek_abrir_enlace", { url: params.get("enlace") }),
    tolvek_abrir_enlace_rechazado: await intento("tolvek_abrir_enlace", { url: "http://127.0.0.1/" }),
    tolvek_copia_reemplazable: await intento("tolvek_copia_reemplazable", {}),
  };
  r.argumento = await intento("tolvek_abrir_enlace", { url: 5 });
  r.desconocido = await intento("tolvek_no_existe", {});
  r.exit = await intento("plugin:process|exit", { code: 0 });
  r.remove_listener = await intento("plugin:notification|remove_listener", {});
  r.registerListener = await intento("plugin:notification|registerListener", { event: "actionPerformed" });
  r.permiso = await intento("plugin:notification|is_permission_granted", {});
  r.sin_plugin = await intento("plugin:window|title", {});
  // A call without this run's key: refused before any handler runs (the link is allowed,
  // so a run would show in the URL handler's log).
  const f = await fetch("ipc://localhost/tolvek_abrir_enlace", {
    method: "POST",
    headers: { "Content-Type": "application/json", "Tolvek-Clave": "0".repeat(32) },
    body: JSON.stringify({ url: params.get("enlace") + "sin-clave" }),
  });
  r.sin_clave = { estado: f.status, texto: await f.text() };
  r.en_linea_bloqueado = await inlineBloqueado();
  r.navegacion_rechazada = await navegacionRechazada();
  r.fuente_iconos = await fuenteIconos();
  r.ancho_barra = anchoBarra();
}

// How much room a scroll area's scrollbar takes under the stylesheet fuenteIconos brought in:
// none when the view overlays its own on the content.
const anchoBarra = () => {
  const caja = document.createElement("div");
  caja.style.cssText = "width: 200px; height: 100px; overflow-y: auto";
  caja.innerHTML = "<div style='height: 1000px'></div>";
  document.body.append(caja);
  const ancho = caja.offsetWidth - caja.clientWidth;
  caja.remove();
  return ancho;
};

async function nucleo() {
  const p = window.puenteTolvek;
  const grande = new Uint8Array(3 * 1000 * 1000);
  for (let i = 0; i < grande.length; i++) grande[i] = (i * 7919) & 255;
  r.eco = await intento("prueba_eco", grande);
  r.texto_grande = await intento("prueba_eco", { value: "x".repeat(16 * 1024 * 1024) });
  r.demasiado = await intento("prueba_eco", new Uint8Array(64 * 1024 * 1024 + 1));
  const recibidos = [];
  const canal = p.canal((m) => recibidos.push(m.payload.n));
  const id = await p.invocar("plugin:event|listen", { event: "prueba_serie", target: { kind: "Any" }, handler: canal });
  r.tarea = await intento("prueba_tarea", { cuantos: 200 });
  await new Promise((ok) => setTimeout(ok, 300));
  r.serie = recibidos;
  await p.invocar("plugin:event|unlisten", { event: "prueba_serie", eventId: id });
  r.tras_soltar = await intento("prueba_tarea", { cuantos: 3 });
  await new Promise((ok) => setTimeout(ok, 200));
  r.serie_tras_soltar = recibidos.length;
  r.evento_invalido = await intento("plugin:event|listen", { event: "a b", handler: canal });
}

const cierre = async () => {
  const p = window.puenteTolvek;
  if (params.get("escucha") !== "0") {
    const canal = p.canal(async () => {
      await p.invocar("prueba_avisada", {});
      if (params.get("contesta") === "1") await p.invocar("tolvek_cierre_listo", {});
    });
    await p.invocar("plugin:event|listen", { event: "tolvek_cierre", target: { kind: "Any" }, handler: canal });
  }
  await p.invocar("prueba_listo", {});
  if (params.get("guarda") === "1") await p.invocar("prueba_guardar", {});
};

(async () => {
  if (fase === "cierre") return cierre();
  try {
    if (fase === "comandos") await comandos();
    else if (fase === "nucleo") await nucleo();
    else if (fase === "guardar") {
      localStorage.setItem("tolvek_prueba", params.get("valor"));
      r.guardado = localStorage.getItem("tolvek_prueba");
    } else if (fase === "leer") r.leido = localStorage.getItem("tolvek_prueba");
  } catch (e) {
    r.excepcion = String(e && e.stack ? e.stack : e);
  }
  await informar();
})();
