/*
 * Decides which destinations and which model the running program uses. An ordinary build answers
 * from the compiled-in profile alone. With SKIRO_PRUEBAS defined, the accessors first ask
 * perfil_de_prueba, which loads the file named by the environment once through leer_perfil_prueba
 * and falls back to the compiled-in values when none is named. script_perfil_prueba hands the same
 * settings to the page.
 */
#include "configuracion/perfil_en_uso.hpp"

#include "perfil.hpp"

#ifdef SKIRO_PRUEBAS
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#endif

namespace skiro::configuracion {

#ifndef SKIRO_PRUEBAS

Destinos destinos_en_uso() { return destinos_perfil; }

ModeloEnUso modelo_en_uso() { return {std::string(perfil::url_modelo), std::string(perfil::huella_modelo)}; }

#else

namespace {

using json = nlohmann::json;

// The same keys, in the same form, as the page's compiled-in settings.
constexpr std::pair<std::string_view, std::string PerfilPrueba::*> kClaves[] = {
    {"urlBackend", &PerfilPrueba::url_backend},
    {"claveBackend", &PerfilPrueba::clave_backend},
    {"apiSkiro", &PerfilPrueba::api_skiro},
    {"servicioAsistente", &PerfilPrueba::servicio_asistente},
    {"sitio", &PerfilPrueba::sitio},
    {"urlInstaladorLinux", &PerfilPrueba::url_instalador_linux},
};

// Read once: the environment does not change under a running program.
const std::optional<PerfilPrueba>& perfil_de_prueba() {
  // If the lambda throws, the static stays uninitialised, so the next call reads the file again
  // and can throw again.
  static const std::optional<PerfilPrueba> perfil = []() -> std::optional<PerfilPrueba> {
    const char* ruta = std::getenv("SKIRO_PRUEBAS_PERFIL");
    // A variable set to nothing counts as unset.
    if (!ruta || !*ruta) return std::nullopt;
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream texto;
    // Streaming an empty file inserts no characters and sets the fail bit, so it is reported here
    // as unreadable.
    if (!f || !(texto << f.rdbuf())) throw std::runtime_error(std::string("no se pudo leer el perfil ") + ruta);
    auto p = leer_perfil_prueba(texto.str());
    if (!p) throw std::runtime_error(std::string("perfil ") + ruta + ": " + p.error());
    return *p;
  }();
  return perfil;
}

}  // namespace

std::expected<PerfilPrueba, std::string> leer_perfil_prueba(std::string_view json_texto) {
  // Exceptions are turned off: malformed text gives a discarded value, which the object test below
  // refuses.
  const json j = json::parse(json_texto, nullptr, false);
  if (!j.is_object()) return std::unexpected("no es un objeto JSON");
  PerfilPrueba p;
  for (auto [clave, campo] : kClaves) {
    auto it = j.find(clave);
    if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      return std::unexpected(std::string(clave) + " sin valor");
    }
    std::string v = it->get<std::string>();
    while (!v.empty() && v.back() == '/') v.pop_back();
    p.*campo = std::move(v);
  }
  // These two are optional: a missing or non-string value leaves the field empty and raises no
  // error, and a trailing "/" is kept.
  for (auto [clave, campo] :
       {std::pair{"urlModelo", &PerfilPrueba::url_modelo}, std::pair{"huellaModelo", &PerfilPrueba::huella_modelo}}) {
    auto it = j.find(clave);
    if (it != j.end() && it->is_string()) p.*campo = it->get<std::string>();
  }
  return p;
}

Destinos destinos_en_uso() {
  const auto& p = perfil_de_prueba();
  if (!p) return destinos_perfil;
  // The views point into the static profile, which lives until the program ends.
  return {p->url_backend, p->api_skiro, p->servicio_asistente, p->sitio};
}

ModeloEnUso modelo_en_uso() {
  ModeloEnUso m{std::string(perfil::url_modelo), std::string(perfil::huella_modelo)};
  const auto& p = perfil_de_prueba();
  // Address and digest are replaced together or not at all, since a digest belongs to one
  // particular file.
  if (p && !p->url_modelo.empty() && !p->huella_modelo.empty()) m = {p->url_modelo, p->huella_modelo};
  return m;
}

std::string script_perfil_prueba() {
  const auto& p = perfil_de_prueba();
  if (!p) return {};
  json ajustes = json::object();
  for (auto [clave, campo] : kClaves) ajustes[std::string(clave)] = (*p).*campo;
  // defineProperty without further flags makes the property read-only, and freeze does the same
  // for the settings inside it.
  return "Object.defineProperty(window, '__skiroAjustesPrueba', {value: Object.freeze(" + ajustes.dump() + ")});";
}

#endif

}  // namespace skiro::configuracion
