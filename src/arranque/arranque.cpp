/*
 * Prepares what the shell needs and starts it. crear_contexto runs generar_contexto on a thread of
 * its own with a large stack, and that function checks the configured values before filling the
 * context. The caller adds its handler to the result of armar_aplicacion, then passes both objects
 * to arrancar_shell, which consumes them.
 */
#include "arranque/arranque.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <regex>
#include <stdexcept>

#include "configuracion/configuracion.hpp"
#include "configuracion/perfil_en_uso.hpp"
#include "shell/plugins/plugins.hpp"

namespace skiro {

namespace {

// Being noreturn matters to crear_contexto, which reads the optional after its failure branches.
[[noreturn]] void salir(int codigo) { plataforma::terminar_proceso(codigo); }

}  // namespace

EntradasContexto entradas_configuradas() {
  return {configuracion::version, configuracion::servidor_desarrollo, configuracion::ventana_principal.etiqueta};
}

shell::Contexto generar_contexto(const EntradasContexto& e) {
  // regex_match must cover the whole text: "1.2.3-rc.1" passes, "01.2.3" and "1.2" throw.
  static const std::regex semver(R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?)");
  if (!std::regex_match(e.version.begin(), e.version.end(), semver)) {
    throw std::runtime_error("versión no válida: " + std::string(e.version));
  }
  static const std::regex url(R"(https?://[A-Za-z0-9.-]+(:\d{1,5})?(/.*)?)");
  if (!std::regex_match(e.servidor_desarrollo.begin(), e.servidor_desarrollo.end(), url)) {
    throw std::runtime_error("dirección de desarrollo no válida: " + std::string(e.servidor_desarrollo));
  }
  static const std::regex patron(R"([A-Za-z0-9_*?-]+)");
  if (!std::regex_match(e.patron_ventana.begin(), e.patron_ventana.end(), patron)) {
    throw std::runtime_error("patrón de ventana no válido: " + std::string(e.patron_ventana));
  }
  shell::Contexto c;
  // The context points at the table and does not own it.
  c.activos = &configuracion::tabla_activos();
  c.politica = configuracion::politica_seguridad(configuracion::destinos_en_uso());
  // The plain policy is kept beside the extended one, which is derived from it.
  c.politica_html = configuracion::politica_con_hashes(c.politica, c.activos->hashes);
  return c;
}

shell::Contexto crear_contexto(const std::function<shell::Contexto()>& construir, const CorrerEnHilo& correr) {
  std::optional<shell::Contexto> contexto;
  std::string fallo;
  // The work writes to this function's locals by reference, so the starter must join the thread
  // before returning. Exceptions are caught inside because one that escaped a thread's function
  // would terminate the process without the messages below.
  const auto error = correr(kPilaContexto, "crear-contexto", [&] {
    try {
      contexto = construir();
    } catch (const std::exception& e) {
      fallo = e.what();
    } catch (...) {
      fallo = "error desconocido";
    }
  });
  if (error) {
    std::fprintf(stderr, "Skiro Nusta: unable to create thread with 8MiB stack: %s\n", error->c_str());
    salir(101);
  }
  // Here the thread did run, but the builder threw.
  if (!contexto) {
    std::fprintf(stderr, "el hilo 'crear-contexto' falló: %s\n", fallo.c_str());
    std::fputs("Skiro Nusta: el contexto generado falló durante su creación\n", stderr);
    salir(101);
  }
  return std::move(*contexto);
}

shell::Contexto crear_contexto() {
  return crear_contexto([] { return generar_contexto(); });
}

shell::Constructor armar_aplicacion() {
  shell::Constructor c;
  c.plugins = shell::crear_plugins();
  return c;
}

std::string arrancar_shell(shell::Constructor constructor, shell::Contexto contexto) {
  return shell::ejecutar(std::move(constructor), std::move(contexto));
}

}  // namespace skiro
