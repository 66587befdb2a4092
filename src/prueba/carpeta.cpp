#include "prueba/carpeta.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "lib/argumentos.hpp"
#include "prueba/texto.hpp"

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

bool es_archivo_en(int dir, const char* nombre) {
  struct stat st {};
  if (::fstatat(dir, nombre, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

std::optional<CarpetaPrueba> carpeta_prueba(const Entorno& entorno) {
  std::optional<std::string> texto = entorno.variable(kVariableCarpeta);
  if (!texto) texto = valor_argumento(entorno.argv, kInterruptorCarpeta);
  if (!texto || texto->empty() || texto->front() != '/') return std::nullopt;

  // Opening without following the last component refuses a link in place of the folder,
  // and the handle pins the folder that was checked.
  Descriptor fd(::open(texto->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valido()) return std::nullopt;

  struct stat st {};
  if (::fstatat(fd.get(), kMarcador, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return std::nullopt;

  std::unique_ptr<char, decltype(&std::free)> canonica(::realpath(texto->c_str(), nullptr), &std::free);
  if (!canonica) return std::nullopt;
  // The canonical path must still name the folder that was opened.
  struct stat abierta {}, resuelta {};
  if (::fstat(fd.get(), &abierta) != 0 || ::stat(canonica.get(), &resuelta) != 0) return std::nullopt;
  if (abierta.st_dev != resuelta.st_dev || abierta.st_ino != resuelta.st_ino) return std::nullopt;

  // "datos", when it leads somewhere, must be a plain folder.
  if (::fstatat(fd.get(), "datos", &st, 0) == 0) {
    if (::fstatat(fd.get(), "datos", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    Descriptor datos(::openat(fd.get(), "datos", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!datos.valido()) return std::nullopt;
    if (::fstatat(datos.get(), "preferencias.json", &st, 0) == 0 && !es_archivo_en(datos.get(), "preferencias.json")) {
      return std::nullopt;
    }
  }
  return CarpetaPrueba(canonica.get(), std::move(fd));
}

std::string paso_pedido(const Entorno& entorno) {
  if (auto v = entorno.variable(kVariablePaso); v && utf8_valido(*v)) return *v;
  if (auto a = valor_argumento(entorno.argv, kInterruptorPaso)) return *a;
  return "primer-uso";
}

bool paso_valido(std::string_view paso) { return paso == "primer-uso" || paso == "actualizar" || paso == "reabrir"; }

}  // namespace skiro::prueba
