/*
 * Builds the script through which the page posts commands to the shell, and judges the origin and
 * key presented with a request. Both halves read direcciones_app(), so the origin the script
 * demands before defining anything is the one verificar_pedido compares. The script sends its key
 * in a header with each call, so script_puente and verificar_pedido must be given the same key or
 * the calls are turned down.
 */
#include "shell/puente.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <openssl/crypto.h>

#include "configuracion/configuracion.hpp"

namespace skiro::shell {

namespace {

// Defined only in the application's main frame. The key stays in the closure; the
// object is frozen so page code cannot swap its methods. Channels serialise as
// {"__canal": id} so they can sit anywhere in a command's arguments.
constexpr std::string_view kPuente = R"JS((() => {
  if (window.top !== window || location.origin !== "@ORIGEN@" || "puenteTolvek" in window) return;
  const clave = "@CLAVE@";
  const canales = new Map();
  let siguiente = 1;
  const esBytes = (a) => a instanceof ArrayBuffer || ArrayBuffer.isView(a) ||
    (Array.isArray(a) && a.length > 0 && a.every((n) => Number.isInteger(n) && n >= 0 && n < 256));
  const invocar = async (nombre, args) => {
    let cuerpo, tipo;
    if (esBytes(args)) {
      cuerpo = Array.isArray(args) ? new Uint8Array(args) : args;
      tipo = "application/octet-stream";
    } else {
      cuerpo = JSON.stringify(args ?? {});
      tipo = "application/json";
    }
    const r = await fetch("@IPC@" + encodeURIComponent(String(nombre)), {
      method: "POST", headers: { "Content-Type": tipo, "Tolvek-Clave": clave }, body: cuerpo,
    });
    const texto = await r.text();
    let valor;
    try { valor = JSON.parse(texto); } catch (e) { if (r.ok) throw texto; valor = texto; }
    if (!r.ok) throw valor;
    return valor;
  };
  const canal = (fn) => {
    const id = siguiente++;
    canales.set(id, fn);
    return Object.freeze({ id, toJSON: () => ({ __canal: id }) });
  };
  const __entregar = (id, mensaje) => {
    const fn = canales.get(id);
    if (fn) { try { fn(mensaje); } catch (e) { console.error(e); } }
  };
  Object.defineProperty(window, "puenteTolvek", {
    value: Object.freeze({ invocar, canal, __entregar }), writable: false, configurable: false, enumerable: false,
  });
})();)JS";

}  // namespace

const plataforma::Direcciones& direcciones_app() {
  // Computed on the first call and kept for the life of the process, so the returned reference
  // stays valid.
  static const plataforma::Direcciones d =
      plataforma::direcciones(configuracion::esquema_app, configuracion::esquema_ipc);
  return d;
}

std::string script_puente(std::string_view clave) {
  std::string s(kPuente);
  // Replaces the first occurrence only, so each mark must stand exactly once in the template; a
  // mark that is absent makes replace throw std::out_of_range. Values go in unescaped between
  // double quotes, so they must hold no quote, backslash or line break.
  const auto poner = [&s](std::string_view marca, std::string_view valor) {
    s.replace(s.find(marca), marca.size(), valor);
  };
  poner("@CLAVE@", clave);
  poner("@ORIGEN@", direcciones_app().origen);
  poner("@IPC@", direcciones_app().ipc);
  return s;
}

bool nombre_evento_valido(std::string_view nombre) {
  return !nombre.empty() && std::ranges::all_of(nombre, [](char c) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

Veredicto verificar_pedido(const char* origen, const char* clave, std::string_view esperada) {
  if (!origen || std::string_view(origen) != direcciones_app().origen) return Veredicto::origen_ajeno;
  // The lengths must match first, because CRYPTO_memcmp reads esperada.size() bytes from both
  // sides. An empty expected key refuses everything; otherwise an empty header would match it.
  if (!clave || std::strlen(clave) != esperada.size() || esperada.empty() ||
      CRYPTO_memcmp(clave, esperada.data(), esperada.size()) != 0) {
    return Veredicto::clave_incorrecta;
  }
  return Veredicto::aceptado;
}

}  // namespace skiro::shell
