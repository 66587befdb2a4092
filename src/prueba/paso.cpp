/*
 * Runs one scripted step in a fixed order: check the channel, look for an update, read or create
 * the preferences, wait for the page's screen, then build the result. A failed operation returns
 * its error text at once, while wrong preferences or a wrong screen give a normal result whose
 * "ok" is false. The updater, the page's report, the pauses and the installation id come through
 * EntornoPaso, so a caller can replace them.
 */
#include "prueba/paso.hpp"

#include "comun/huella.hpp"
#include "comun/utf8.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/sistema.hpp"

namespace skiro::prueba {

std::string id_instalacion(std::string_view ruta, std::chrono::system_clock::time_point ahora, std::uint64_t pid) {
  // The system clock counts from 1970; the id counts 100 ns intervals from 1601.
  using intervalos = std::chrono::duration<long long, std::ratio<1, 10'000'000>>;
  constexpr long long kIntervalos1601a1970 = 11644473600LL * 10'000'000LL;
  // One second after the start of 1970 gives 116444736000000000 + 10000000 = 116444736010000000.
  // floor rounds down for times before 1970 too.
  const long long n =
      std::chrono::floor<intervalos>(ahora.time_since_epoch()).count() + kIntervalos1601a1970;
  const std::string texto =
      utf8::con_reemplazo(ruta) + "-SystemTime { intervals: " + std::to_string(n) + " }-" + std::to_string(pid);
  return huella::sha256_hex(texto);
}

std::string id_instalacion_ahora(const std::string& ruta) {
  return id_instalacion(ruta, std::chrono::system_clock::now(), plataforma::id_proceso());
}

namespace {

// A missing key or a value of another type gives false; the type is tested first because get_ref
// throws on a mismatch.
bool es_texto(const json& o, const char* clave, std::string_view valor) {
  auto it = o.find(clave);
  return it != o.end() && it->is_string() && it->get_ref<const std::string&>() == valor;
}

// Null preferences, as in a folder not yet used, fail here without being an error. The 64 is the
// length of a SHA-256 in hexadecimal; the digits themselves are not examined.
bool preferencias_validas(const json& iniciales, const json& releidas) {
  if (!iniciales.is_object() || releidas != iniciales) return false;
  auto inst = iniciales.find("instalacion");
  return es_texto(iniciales, "idioma", "es-ES") && es_texto(iniciales, "tema", "dark-default") &&
         inst != iniciales.end() && inst->is_string() && inst->get_ref<const std::string&>().size() == 64;
}

}  // namespace

resultado<json> ejecutar_paso(const CarpetaPrueba& carpeta, std::string_view paso, const EntornoPaso& entorno) {
  // Update channel: nothing in the test folder is touched before it passes.
  const json* endpoints = nullptr;
  if (entorno.updater.is_object()) {
    auto it = entorno.updater.find("endpoints");
    if (it != entorno.updater.end()) endpoints = &*it;
  }
  // The order matters: each test makes the next one valid, and front() on an empty array is
  // undefined.
  if (endpoints == nullptr || !endpoints->is_array() || endpoints->empty() || !endpoints->front().is_string()) {
    return std::unexpected("canal_sin_configurar");
  }
  const std::string canal = endpoints->front().get<std::string>();
  // The texts must match exactly, and this comes before the updater is built, so a wrong channel
  // is not consulted.
  if (canal != entorno.canal_esperado) return std::unexpected("canal_incorrecto");

  auto actualizador = entorno.crear_actualizador(kLimiteBusqueda);
  if (!actualizador) return std::unexpected(actualizador.error());
  auto encontrada = (*actualizador)->buscar();
  if (!encontrada) return std::unexpected(encontrada.error());

  auto primera = leer_preferencias(carpeta);
  if (!primera) return std::unexpected(primera.error());
  json iniciales = *primera;

  if (paso == "primer-uso") {
    // A first use needs a folder without preferences; existing ones are refused, not overwritten.
    if (!iniciales.is_null()) return std::unexpected("carpeta_ya_usada");
    iniciales = json{{"avisos", "no"},
                     {"idioma", "es-ES"},
                     {"instalacion", entorno.id_instalacion(carpeta.ruta().string())},
                     {"tema", "dark-default"}};
    if (auto e = escribir_preferencias(carpeta, iniciales); !e) return std::unexpected(e.error());
  } else if (paso != "actualizar" && paso != "reabrir") {
    // An unknown step is noticed after the update search, but before anything has been written.
    return std::unexpected("paso_desconocido");
  }

  // Read again from the folder: for "primer-uso" this shows that what was written comes back
  // equal, and for the other steps that two readings agree.
  auto segunda = leer_preferencias(carpeta);
  if (!segunda) return std::unexpected(segunda.error());
  const bool preferencias_ok = preferencias_validas(iniciales, *segunda);

  std::uint8_t ui = 0;
  // Stops at the first report. With pauses of 100 ms, 300 readings wait about 30 s before the
  // screen counts as "sin_formulario".
  for (int lectura = 0; lectura < kLecturasUi; ++lectura) {
    ui = entorno.leer_ui();
    if (ui != 0) break;
    entorno.pausa();
  }
  std::string pantalla = "sin_formulario";
  bool pantalla_ok = false;
  if (ui == 1) {
    pantalla = "entrar";
    pantalla_ok = true;
  } else if (ui == 2) {
    pantalla = "actualizar";
    // The update screen is right just when the search found an update, whereas the sign-in form
    // passes either way.
    pantalla_ok = encontrada->has_value();
  }

  const json disponible = encontrada->has_value() ? json((*encontrada)->version) : json(nullptr);
  json resultado_paso{{"actualizacion_disponible", disponible},
                      {"canal", canal},
                      {"canal_consultado", true},
                      {"ok", preferencias_ok && pantalla_ok},
                      {"pantalla", pantalla},
                      {"preferencias", iniciales},
                      {"sin_sesion", pantalla_ok},
                      {"version", entorno.version}};

  // The preference check plays no part in whether the update is installed.
  if (pantalla_ok && paso == "actualizar" && encontrada->has_value()) {
    const json inicio{{"desde", entorno.version}, {"hacia", (*encontrada)->version}, {"preferencias", iniciales}};
    // Written before installing, because the process may end inside instalar and the final result
    // would then not be written by this run.
    if (auto e = escribir_resultado(carpeta, "actualizar-inicio", inicio); !e) return std::unexpected(e.error());
    if (auto e = (*actualizador)->instalar(**encontrada); !e) return std::unexpected(e.error());
  }
  return resultado_paso;
}

}  // namespace skiro::prueba
