#include "lib/comandos.hpp"

#include "shell/runtime.hpp"

#include <cstdlib>
#include <memory>

#include "lib/cuerpos.hpp"
#include "lib/enlaces.hpp"
#include "perfil.hpp"
#include "shell/runtime.hpp"

namespace skiro {

using plataforma::Llamada;
using plataforma::Servicios;

namespace {

enum class Comando {
  cache_leer, transcribir, sesion_leer, abrir_enlace, modelo_bajar, cache_borrar, modelo_estado, cache_guardar,
  sesion_borrar, sesion_guardar, copia_reemplazable, ninguno
};

struct Entrada {
  std::string_view nombre;
  Comando comando;
};

// By length: at most three exact comparisons, no allocation.
Comando buscar(std::string_view n) {
  auto entre = [n](std::initializer_list<Entrada> e) {
    for (const auto& x : e) {
      if (x.nombre == n) return x.comando;
    }
    return Comando::ninguno;
  };
  switch (n.size()) {
    case 17: return entre({{"tolvek_cache_leer", Comando::cache_leer}});
    case 18: return entre({{"tolvek_transcribir", Comando::transcribir}, {"tolvek_sesion_leer", Comando::sesion_leer}});
    case 19:
      return entre({{"tolvek_abrir_enlace", Comando::abrir_enlace},
                    {"tolvek_modelo_bajar", Comando::modelo_bajar},
                    {"tolvek_cache_borrar", Comando::cache_borrar}});
    case 20:
      return entre({{"tolvek_modelo_estado", Comando::modelo_estado},
                    {"tolvek_cache_guardar", Comando::cache_guardar},
                    {"tolvek_sesion_borrar", Comando::sesion_borrar}});
    case 21: return entre({{"tolvek_sesion_guardar", Comando::sesion_guardar}});
    case 25: return entre({{"tolvek_copia_reemplazable", Comando::copia_reemplazable}});
    default: return Comando::ninguno;
  }
}

// Sends the body's answer: its value, or its error word as the call's failure.
bool responder(Llamada& l, const resultado<json>& r) {
  l.respuesta.responder(r);
  return true;
}

// A long job: the call moves into it; it replies by itself when the work ends.
void en_segundo_plano(Llamada& l, Servicios& s, std::function<resultado<json>(Llamada&)> trabajo) {
  auto llamada = std::make_shared<Llamada>(std::move(l));
  s.lanzar_tarea([llamada, &s, trabajo = std::move(trabajo)] {
    s.lanzar_bloqueante([llamada, trabajo] { llamada->respuesta.responder(trabajo(*llamada)); });
  });
}

}  // namespace

namespace {
const char* tipo_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    case json::value_t::object: return "object";
    case json::value_t::array: return "array";
    default: return "otro";
  }
}
}  // namespace

const std::string* argumento_texto(Llamada& l, const char* clave) {
  const json* j = std::get_if<json>(&l.carga);
  std::string error;
  if (!j) {
    error = "falta el argumento " + std::string(clave) + " de " + l.nombre + ": se recibieron bytes, no JSON";
  } else if (!j->is_object() || !j->contains(clave)) {
    error = "falta el argumento " + std::string(clave) + " de " + l.nombre;
  } else if (const auto& v = (*j)[clave]; !v.is_string()) {
    error = "argumento " + std::string(clave) + " de " + l.nombre + " no válido: se esperaba un texto y llegó " +
            tipo_json(v);
  } else {
    return v.get_ptr<const std::string*>();
  }
  l.respuesta.rechazar(400, error);
  return nullptr;
}


Cuerpos Cuerpos::de_la_aplicacion() {
  Cuerpos c;
  c.sesion_leer = cuerpos::sesion_leer;
  c.sesion_guardar = cuerpos::sesion_guardar;
  c.sesion_borrar = cuerpos::sesion_borrar;
  c.cache_leer = cuerpos::cache_leer;
  c.cache_guardar = cuerpos::cache_guardar;
  c.cache_borrar = cuerpos::cache_borrar;
  c.modelo_estado = cuerpos::modelo_estado;
  c.modelo_bajar = cuerpos::modelo_bajar;
  c.transcribir = cuerpos::transcribir;
  std::string programa = kManejadorEnlaces;
#ifdef SKIRO_PRUEBAS
  // Test builds only: the end-to-end suites log the links instead of opening a browser.
  if (const char* p = std::getenv("SKIRO_PRUEBA_ENLACES"); p && *p) programa = p;
#endif
  c.abrir_enlace = [programa](std::string_view url, std::function<void(resultado<json>)> responder) {
    skiro::abrir_enlace(url, perfil::hosts_permitidos, plataforma::lanzador_sistema(), std::move(responder), programa,
                        perfil::origenes_enlace_locales);
  };
  c.copia_reemplazable = [] { return skiro::copia_reemplazable(); };
  return c;
}

bool manejador_comandos(Llamada& llamada, Servicios& servicios) {
  static const Cuerpos cuerpos = Cuerpos::de_la_aplicacion();
  return manejar_con(cuerpos, llamada, servicios);
}

bool manejar_con(const Cuerpos& c, Llamada& l, Servicios& s) {
  switch (buscar(l.nombre)) {
    case Comando::ninguno: return false;
    case Comando::cache_leer: {
      const std::string* user_id = argumento_texto(l, "userId");
      return !user_id || responder(l, c.cache_leer(*user_id));
    }
    case Comando::cache_guardar: {
      const std::string* user_id = argumento_texto(l, "userId");
      if (!user_id) return true;
      const std::string* valor = argumento_texto(l, "value");
      return !valor || responder(l, c.cache_guardar(*user_id, *valor));
    }
    case Comando::cache_borrar: {
      const std::string* user_id = argumento_texto(l, "userId");
      return !user_id || responder(l, c.cache_borrar(*user_id));
    }
    case Comando::sesion_leer: return responder(l, c.sesion_leer());
    case Comando::sesion_guardar: {
      const std::string* valor = argumento_texto(l, "value");
      return !valor || responder(l, c.sesion_guardar(*valor));
    }
    case Comando::sesion_borrar: return responder(l, c.sesion_borrar());
    case Comando::modelo_estado:
      // Reading and hashing the model file takes tens of milliseconds: never on the loop.
      en_segundo_plano(l, s, [estado = c.modelo_estado](Llamada&) { return estado(); });
      return true;
    case Comando::abrir_enlace: {
      const std::string* url = argumento_texto(l, "url");
      if (!url) return true;
      // The reply waits for the URL handler to end, without holding the loop.
      auto r = std::make_shared<plataforma::Respuesta>(std::move(l.respuesta));
      c.abrir_enlace(*url, [r](resultado<json> v) { r->responder(v); });
      return true;
    }
    case Comando::copia_reemplazable: l.respuesta.ok(c.copia_reemplazable()); return true;
    case Comando::modelo_bajar:
      en_segundo_plano(l, s, [&s, bajar = c.modelo_bajar](Llamada&) {
        return bajar([&s](const json& avance) { s.emitir("tolvek_modelo_avance", avance); });
      });
      return true;
    case Comando::transcribir: {
      // At most two transcriptions run at once (whisper's memory); the others wait for a
      // turn without holding a pool thread, so other background jobs start at once.
      static shell::Turnos turnos(2);
      auto llamada = std::make_shared<Llamada>(std::move(l));
      s.lanzar_tarea([llamada, &s, transcribir = c.transcribir] {
        turnos.pedir([&s](std::function<void()> f) { s.lanzar_bloqueante(std::move(f)); },
                     [llamada, transcribir] {
                       // A JSON payload is no WAV: the body answers with its own error word.
                       static const std::vector<std::uint8_t> vacio;
                       const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&llamada->carga);
                       llamada->respuesta.responder(transcribir(
                           bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>(vacio)));
                     });
      });
      return true;
    }
  }
  return false;
}

}  // namespace skiro
