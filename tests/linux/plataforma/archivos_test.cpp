// One failure type for every file operation: the same entry gives the same kind whether it
// is reached by path or through an open folder.
#include "plataforma/archivos.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "tests/comun/carpeta_temporal.hpp"

namespace {

namespace fs = std::filesystem;
using skiro::plataforma::CarpetaAbierta;
using skiro::plataforma::FalloArchivo;

using prueba_comun::CarpetaTemporal;

void escribir(const fs::path& p, const std::string& datos) { std::ofstream(p, std::ios::binary) << datos; }

TEST(Archivos, LaMismaEntradaDaElMismoFalloPorRutaYPorCarpeta) {
  CarpetaTemporal c;
  escribir(c.ruta() / "ocho", "12345678");
  fs::create_directory(c.ruta() / "carpeta");
  ASSERT_EQ(mkfifo((c.ruta() / "fifo").c_str(), 0600), 0);
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> preparar;
    std::optional<FalloArchivo::Tipo> por_ruta, por_carpeta;  // nothing: the read succeeds
  };
  const std::vector<Caso> casos = {
      {"ocho", {}, std::nullopt, std::nullopt},
      {"nada", {}, FalloArchivo::no_existe, FalloArchivo::no_existe},
      {"carpeta", {}, FalloArchivo::redirigido, FalloArchivo::redirigido},
      {"fifo", {}, FalloArchivo::redirigido, FalloArchivo::redirigido},
      // A path follows links; a folder handle never does.
      {"enlace", [](const fs::path& r) { fs::create_symlink(r / "ocho", r / "enlace"); }, std::nullopt,
       FalloArchivo::redirigido},
      {"enlace_roto", [](const fs::path& r) { fs::create_symlink(r / "no", r / "enlace_roto"); },
       FalloArchivo::no_existe, FalloArchivo::redirigido},
  };
  auto carpeta = CarpetaAbierta::abrir(c.ruta().string());
  ASSERT_TRUE(carpeta);
  for (const auto& caso : casos) {
    if (caso.preparar) caso.preparar(c.ruta());
    const auto por_ruta = skiro::plataforma::leer_archivo(c.ruta() / caso.nombre, 100);
    const auto por_carpeta = carpeta->leer(caso.nombre, 100);
    EXPECT_EQ(por_ruta ? std::nullopt : std::optional(por_ruta.error().tipo), caso.por_ruta) << caso.nombre;
    EXPECT_EQ(por_carpeta ? std::nullopt : std::optional(por_carpeta.error().tipo), caso.por_carpeta) << caso.nombre;
    if (por_ruta) {
      EXPECT_EQ(*por_ruta, "12345678");
    }
  }
  // Over the limit: the kind, and the system's words for a caller that shows them.
  for (const auto& r : {skiro::plataforma::leer_archivo(c.ruta() / "ocho", 7), carpeta->leer("ocho", 7)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tipo, FalloArchivo::demasiado_grande);
    EXPECT_EQ(r.error().texto, "File too large (os error 27)");
  }
  EXPECT_EQ(carpeta->leer("ocho", 8).value(), "12345678");
}

TEST(Archivos, ReemplazarNoEscribeAtravesDeUnEnlace) {
  CarpetaTemporal c;
  escribir(c.ruta() / "blanco", "intacto");
  fs::create_symlink(c.ruta() / "blanco", c.ruta() / "enlace");
  const std::string datos = "nuevo";
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size());
  const auto r = skiro::plataforma::reemplazar_archivo(c.ruta() / "destino", c.ruta() / "enlace", bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tipo, FalloArchivo::redirigido);
  auto carpeta = CarpetaAbierta::abrir(c.ruta().string());
  ASSERT_TRUE(carpeta);
  EXPECT_EQ(carpeta->reemplazar("enlace", "nuevo").error().tipo, FalloArchivo::redirigido);
  EXPECT_EQ(skiro::plataforma::leer_archivo(c.ruta() / "blanco", 100).value(), "intacto");
  EXPECT_FALSE(fs::exists(c.ruta() / "destino"));

  ASSERT_TRUE(skiro::plataforma::reemplazar_archivo(c.ruta() / "destino", c.ruta() / "destino.tmp", bytes));
  EXPECT_EQ(skiro::plataforma::leer_archivo(c.ruta() / "destino", 100).value(), "nuevo");
  EXPECT_EQ(fs::status(c.ruta() / "destino").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(skiro::plataforma::borrar_archivo(c.ruta() / "destino"), true);
  EXPECT_EQ(skiro::plataforma::borrar_archivo(c.ruta() / "destino"), false);
}

// Once the new content has been renamed over the target the save is done: a folder that
// cannot then be synced (here: no descriptor left to open it with) does not turn it into
// a failure the caller would report while the new file is in place.
TEST(Archivos, ReemplazarHechoAunqueLaCarpetaNoSePuedaSincronizar) {
  CarpetaTemporal c;
  escribir(c.ruta() / "destino", "viejo");
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    // Every descriptor below the lowest free one is taken: the temporary file gets that
    // one, and the folder's open finds none left.
    const int libre = ::dup(0);
    ::close(libre);
    const rlimit limite{static_cast<rlim_t>(libre) + 1, static_cast<rlim_t>(libre) + 1};
    if (::setrlimit(RLIMIT_NOFILE, &limite) != 0) ::_exit(3);
    const std::string datos = "nuevo";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size());
    const auto r = skiro::plataforma::reemplazar_archivo(c.ruta() / "destino", c.ruta() / "destino.tmp", bytes);
    ::_exit(r ? 0 : 1);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(skiro::plataforma::leer_archivo(c.ruta() / "destino", 100).value(), "nuevo");
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "the save was reported failed although its file is in place";
}

}  // namespace
