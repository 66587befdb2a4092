#include "prueba/carpeta.hpp"


#include <cstdlib>

#include "comun/linea_ordenes.hpp"
#include "comun/utf8.hpp"

namespace skiro::prueba {

Entorno Entorno::del_proceso() {
  return Entorno{
      .variable = [](const char* nombre) -> std::optional<std::string> {
        const char* v = std::getenv(nombre);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      },
      .argv = argumentos(),
  };
}

std::optional<CarpetaPrueba> carpeta_prueba(const Entorno& entorno) {
  using plataforma::TipoEntrada;
  std::optional<std::string> texto = entorno.variable(kVariableCarpeta);
  if (!texto) texto = valor_argumento(entorno.argv, kInterruptorCarpeta);
  if (!texto || texto->empty() || texto->front() != '/') return std::nullopt;

  // Opening without following the last component refuses a link in place of the folder,
  // and the handle pins the folder that was checked.
  auto carpeta = plataforma::CarpetaAbierta::abrir(*texto);
  if (!carpeta) return std::nullopt;
  const TipoEntrada marcador = carpeta->tipo(kMarcador);
  if (marcador == TipoEntrada::nada || marcador == TipoEntrada::carpeta || marcador == TipoEntrada::enlace) {
    return std::nullopt;
  }
  auto canonica = carpeta->canonica(*texto);
  if (!canonica) return std::nullopt;

  // "datos", when it leads somewhere, must be a plain folder; "preferencias.json" in it,
  // when it leads somewhere, neither a folder nor a link.
  if (carpeta->alcanzable("datos")) {
    if (carpeta->tipo("datos") != TipoEntrada::carpeta) return std::nullopt;
    auto datos = carpeta->subcarpeta("datos");
    if (!datos) return std::nullopt;
    if (datos->alcanzable("preferencias.json")) {
      const TipoEntrada p = datos->tipo("preferencias.json");
      if (p == TipoEntrada::nada || p == TipoEntrada::carpeta || p == TipoEntrada::enlace) return std::nullopt;
    }
  }
  return CarpetaPrueba(*canonica, std::move(*carpeta));
}

std::string paso_pedido(const Entorno& entorno) {
  if (auto v = entorno.variable(kVariablePaso); v && utf8::valido(*v)) return *v;
  if (auto a = valor_argumento(entorno.argv, kInterruptorPaso)) return *a;
  return "primer-uso";
}

bool paso_valido(std::string_view paso) { return paso == "primer-uso" || paso == "actualizar" || paso == "reabrir"; }

}  // namespace skiro::prueba
