/*
 * Finds, downloads, verifies and starts a newer version at the page's request. The check command
 * runs buscar() on the blocking pool and keeps what it finds in Estado under a rid;
 * download_and_install brings that rid back, copies the stored Actualizacion and runs instalar(),
 * which reports progress through the page's channel. Both jobs hold Estado and the Respuesta by
 * shared pointer, so these outlive the call that started them. A successful install ends the
 * process, so the page gets an answer only when one fails.
 */
#include "shell/plugins/actualizador.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "configuracion/configuracion.hpp"
#include "plataforma/http.hpp"
#include "plataforma/instalador.hpp"
#include "shell/argumentos.hpp"
#include "shell/plugins/manifiesto.hpp"
#include "shell/plugins/minisign.hpp"

namespace skiro::shell::actualizador {

namespace http = plataforma::http;

namespace {

constexpr std::size_t max_manifiesto = 1 << 20;       // 1 MiB
constexpr std::uint64_t max_instalador = 1ull << 30;  // 1 GiB
constexpr std::chrono::milliseconds espera_por_defecto{30000};
constexpr std::chrono::milliseconds espera_maxima{600000};
// With 16 held, storing a 17th drops the lowest rid, and installing with that one then answers
// actualizacion_desconocida.
constexpr std::size_t max_pendientes = 16;

}  // namespace

// Version 1.4.2 on platform P gives "skiro-nusta 1.4.2 P". instalar() compares for equality, so
// the signing side must write exactly this text, spaces included.
std::string comentario_firma(std::string_view version, std::string_view plataforma) {
  return "skiro-nusta " + std::string(version) + " " + std::string(plataforma);
}

std::string error_estado_descarga(long estado) {
  return "Download request failed with status: " + std::to_string(estado);
}

// Only the first configured endpoint is used, so that list must not be empty.
Configuracion configuracion() {
  Configuracion c{std::string(skiro::configuracion::endpoints_actualizacion.front()),
                  std::string(skiro::configuracion::clave_publica_actualizacion),
                  std::string(skiro::configuracion::version)};
#ifdef SKIRO_PRUEBAS
  if (const char* e = std::getenv("SKIRO_PRUEBAS_ENDPOINT_ACTUALIZACION")) c.endpoint = e;
  if (const char* k = std::getenv("SKIRO_PRUEBAS_CLAVE_ACTUALIZACION")) c.clave_publica = k;
#endif
  return c;
}

// There are three outcomes: one fixed error text for every failure, an empty optional when the
// manifest offers nothing newer, and otherwise the update. Callers must test the error first and
// then the optional.
std::expected<std::optional<Actualizacion>, std::string> buscar(std::chrono::milliseconds tiempo,
                                                                const Configuracion& config, const Sistema& sistema) {
  auto falla = std::unexpected(std::string(error_manifiesto));
  auto propia = Version::leer(config.version);
  if (!propia || !config.endpoint.starts_with("https://")) return falla;

  http::Opciones op;
  // Zero or less means the 30-second default, not an instant timeout. The connection limit is then
  // lowered to fit inside the total.
  if (tiempo <= std::chrono::milliseconds::zero()) tiempo = espera_por_defecto;
  op.tiempo_total = tiempo;
  op.tiempo_conexion = std::min(op.tiempo_conexion, tiempo);
  std::string cuerpo;
  bool demasiado = false;
  auto r = sistema.get(
      config.endpoint, op, [](const http::Cabecera& c) { return c.estado >= 200 && c.estado < 300; },
      [&](std::span<const std::uint8_t> trozo) {
        // Tested before appending, so cuerpo never passes 1,048,576 bytes: with 1,048,000 held, a
        // piece of 1,000 would make 1,049,000 and stops the transfer.
        if (cuerpo.size() + trozo.size() > max_manifiesto) {
          demasiado = true;
          return false;
        }
        cuerpo.append(reinterpret_cast<const char*>(trozo.data()), trozo.size());
        return true;
      });
  if (!r || demasiado || r->estado < 200 || r->estado >= 300) return falla;

  auto m = leer_manifiesto(cuerpo);
  if (!m) return falla;
  // An equal version counts as up to date, and an older manifest is not offered as a downgrade.
  if (m->version <= *propia) return std::optional<Actualizacion>{};
  return Actualizacion{m->version.texto,   config.version,      m->notas, m->fecha, m->artefacto.url,
                       m->artefacto.firma, config.clave_publica};
}

// Returns only on failure. The order carries the guarantee: the file gets its execute bit and is
// launched only after its bytes on disk have passed the signature check.
std::expected<void, std::string> instalar(const Actualizacion& a, Servicios& servicios, const Avance& avance,
                                          const Sistema& sistema) {
  // The signature and the key are read before a byte is fetched: a malformed one fails here.
  auto comprobar = minisign::Verificador::crear(a.clave_publica, a.firma);
  if (!comprobar)
    return std::unexpected(std::string(error_firma) + ": " + std::string(minisign::texto(comprobar.error())));
  // Checked here so nothing is fetched for a mismatch; the comment itself is proven by the
  // global signature in terminar() before anything is made executable.
  if (comprobar->comentario_confiable() != comentario_firma(a.version, plataforma_actual())) {
    return std::unexpected(std::string(error_firma) + ": the signature is for another version or platform");
  }
  if (!a.url.starts_with("https://")) return std::unexpected(std::string(error_descarga));

  auto archivo = sistema.preparar_instalador();
  if (!archivo) return std::unexpected(std::string(error_descarga));

  {
    long estado = 0;
    std::uint64_t recibidos = 0;
    bool escrito = true;
    http::Opciones op;
    auto r = sistema.get(
        a.url, op,
        [&](const http::Cabecera& c) {
          // Kept outside the call so a refused status can be named in the error afterwards. It
          // stays 0 when no header arrived, and the general download error is used then.
          estado = c.estado;
          if (c.estado < 200 || c.estado >= 300) return false;
          // A declared length over the limit is refused before any data. The server may declare
          // none, so received bytes are counted against the same limit below.
          if (c.longitud && *c.longitud > max_instalador) return false;
          if (avance.al_empezar) avance.al_empezar(c.longitud);
          return true;
        },
        [&](std::span<const std::uint8_t> trozo) {
          recibidos += trozo.size();
          if (recibidos > max_instalador || !archivo->escribir(trozo)) {
            escrito = false;
            return false;
          }
          if (avance.al_recibir) avance.al_recibir(trozo.size());
          return true;
        });
    if (estado != 0 && (estado < 200 || estado >= 300)) return std::unexpected(error_estado_descarga(estado));
    if (!r || !escrito || !archivo->cerrar_escritura()) return std::unexpected(std::string(error_descarga));
    // The page hears this before the signature is checked, so it means downloaded, not installed;
    // an error can still follow.
    if (avance.al_terminar) avance.al_terminar();
  }

  // Verify what lies on disk, through the handle that then gets the execute bit.
  auto v = minisign::Verificador::crear(a.clave_publica, a.firma);
  if (!archivo->leer([&](std::span<const std::uint8_t> trozo) { v->agregar(trozo); })) {
    return std::unexpected(std::string(error_descarga));
  }
  if (auto ok = v->terminar(); !ok) {
    return std::unexpected(std::string(error_firma) + ": " + std::string(minisign::texto(ok.error())));
  }
  if (!archivo->hacer_ejecutable() || !archivo->lanzar()) return std::unexpected(std::string(error_instalacion));
  servicios.terminar(0);
  std::abort();  // terminar() never returns
}

namespace {

// The mutex guards pendientes and siguiente; instalando is atomic because it is changed without
// the lock. Numbering starts at 1, so rid 0 matches nothing.
struct Estado {
  std::mutex m;
  std::map<std::uint64_t, Actualizacion> pendientes;  // by rid
  std::uint64_t siguiente = 1;
  std::atomic<bool> instalando{false};
};

class PluginActualizador final : public Plugin {
 public:
  std::string_view nombre() const override { return "updater"; }

  // An unknown command is turned down before llamada is touched, so despachar() can still answer
  // it. After that the Respuesta moves into a shared pointer: it cannot be copied, and
  // std::function needs a copyable job.
  bool manejar(std::string_view comando, Llamada& llamada, Servicios& servicios) override {
    if (comando != "check" && comando != "download_and_install") return false;
    static const json vacio = json::object();
    const json* args = std::get_if<json>(&llamada.carga);
    // Raw bytes or null count as an empty object, so check works without arguments; an array or a
    // string is rejected below.
    if (!args || args->is_null()) args = &vacio;
    auto r = std::make_shared<Respuesta>(std::move(llamada.respuesta));
    if (!args->is_object()) {
      rechazar_argumento(*r, llamada.nombre, "args", "object", args);
      return true;
    }
    if (comando == "check") {
      comprobar(*args, llamada.nombre, r, servicios);
    } else {
      descargar_e_instalar(*args, llamada, r, servicios);
    }
    return true;
  }

 private:
  void comprobar(const json& args, const std::string& nombre, const std::shared_ptr<Respuesta>& r,
                 Servicios& servicios) {
    // A missing or null timeout keeps this default. Zero is accepted too, and buscar() turns it
    // into the same 30 seconds.
    auto tiempo = espera_por_defecto;
    if (auto t = args.find("timeout"); t != args.end() && !t->is_null()) {
      if (!t->is_number() || !std::isfinite(t->get<double>()) || t->get<double>() < 0) {
        rechazar_argumento(*r, nombre, "timeout", "number >= 0", &*t);
        return;
      }
      tiempo = std::min(espera_maxima, std::chrono::milliseconds(static_cast<std::int64_t>(t->get<double>())));
    }
    servicios.lanzar_bloqueante([r, tiempo, e = estado_] {
      auto a = buscar(tiempo);
      if (!a) return r->error(a.error());
      if (!*a) return r->ok(nullptr);
      json respuesta = {{"body", (*a)->notas},
                        {"currentVersion", (*a)->version_actual},
                        {"date", (*a)->fecha.empty() ? json(nullptr) : json((*a)->fecha)},
                        {"version", (*a)->version}};
      {
        // The rid is written to the answer and used as key under one lock, so two checks ending
        // together get different numbers. Numbers only grow, so begin() is the oldest entry.
        std::lock_guard g(e->m);
        respuesta["rid"] = e->siguiente;
        e->pendientes.emplace(e->siguiente++, std::move(**a));
        // A periodic check adds one each time; only recent descriptions can still be installed.
        while (e->pendientes.size() > max_pendientes) e->pendientes.erase(e->pendientes.begin());
      }
      r->ok(respuesta);
    });
  }

  void descargar_e_instalar(const json& args, Llamada& llamada, const std::shared_ptr<Respuesta>& r,
                            Servicios& servicios) {
    auto rid = args.find("rid");
    auto on = args.find("onEvent");
    std::optional<Canal> canal;
    if (on != args.end() && llamada.canal) canal = llamada.canal(*on);
    if (rid == args.end() || !rid->is_number_unsigned()) {
      return rechazar_argumento(*r, llamada.nombre, "rid", "number >= 0", rid == args.end() ? nullptr : &*rid);
    }
    if (!canal) return rechazar_argumento(*r, llamada.nombre, "onEvent", "canal", on == args.end() ? nullptr : &*on);
    std::optional<Actualizacion> a;
    {
      // The description is copied and its entry stays, so a failed install can be tried again with
      // the same rid.
      std::lock_guard g(estado_->m);
      if (auto it = estado_->pendientes.find(rid->get<std::uint64_t>()); it != estado_->pendientes.end()) {
        a = it->second;
      }
    }
    if (!a) {
      r->error("actualizacion_desconocida");
      return;
    }
    // Claimed only after the arguments and the rid have passed, since those early returns do not
    // release it. Of two calls arriving together, exchange() lets one through.
    if (estado_->instalando.exchange(true)) {
      r->error("actualizacion_en_curso");
      return;
    }
    // servicios is captured by reference and must outlive the job; the update and the channel are
    // the job's own copies.
    servicios.lanzar_bloqueante([r, a = std::move(*a), c = *canal, e = estado_, &servicios] {
      Avance avance;
      avance.al_empezar = [&](std::optional<std::uint64_t> n) {
        json data = json::object();
        if (n) data["contentLength"] = *n;
        c.enviar({{"data", data}, {"event", "Started"}});
      };
      avance.al_recibir = [&](std::size_t n) { c.enviar({{"data", {{"chunkLength", n}}}, {"event", "Progress"}}); };
      avance.al_terminar = [&] { c.enviar({{"event", "Finished"}}); };
      auto hecho = instalar(a, servicios, avance);
      // Released before the answer goes out, so a page that retries on the error is not told an
      // install is still running. hecho holds an error whenever instalar() returns, so error() is
      // read without a test.
      e->instalando = false;
      r->error(hecho.error());
    });
  }

  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

}  // namespace

std::unique_ptr<Plugin> crear_plugin() { return std::make_unique<PluginActualizador>(); }

}  // namespace skiro::shell::actualizador
