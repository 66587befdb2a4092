/*
 * Checks the file layer of the test mode against real temporary folders. Most cases plant an entry
 * where a result, the data folder or the preferences belong, open the parent with abrir, call one
 * function, and then compare the returned value or error text and, where it matters, what is left
 * on disk. Error texts are compared whole, so rewording one breaks its case. The last test joins
 * the parts: cerrar_prueba stores what resultado_json builds and turns the outcome into an exit
 * code.
 */
#include "prueba/archivos.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "prueba/corrida.hpp"
#include "tests/prueba/comun.hpp"

namespace {

using namespace prueba_comun;
using skiro::json;
using namespace skiro::prueba;

// --- resultado_json: the error text cut to 300 characters, never inside one

TEST(ResultadoJson, CortaElErrorEnTrescientosCaracteres) {
  // Characters of two and four bytes tell a count of characters from a count of bytes: a cut at
  // 300 bytes would keep only 150 of the 300 accented letters.
  const std::string e_acento = "\xC3\xA9";
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string tres_cientos_e;
  for (int i = 0; i < 300; ++i) tres_cientos_e += e_acento;
  struct Caso {
    std::string error;
    std::string esperado;
  };
  // In the third case the emoji is character 300, so 299 + 4 = 303 bytes stay and only the "b"
  // goes. In the fourth it is character 301 and goes whole.
  const std::vector<Caso> casos = {
      {std::string(301, 'a'), std::string(300, 'a')},
      {tres_cientos_e, tres_cientos_e},                                      // 600 bytes, whole
      {std::string(299, 'a') + emoji + "b", std::string(299, 'a') + emoji},  // the 300th takes 4 bytes
      {std::string(300, 'a') + emoji, std::string(300, 'a')},
      {"corto", "corto"},
  };
  for (const auto& c : casos) {
    const json v = resultado_json(std::unexpected(c.error));
    EXPECT_EQ(v, (json{{"error", c.esperado}, {"ok", false}})) << c.error.size();
  }
  // A success value passes through unchanged; only an error is wrapped in an object with "ok"
  // false.
  const json paso{{"ok", true}, {"pantalla", "entrar"}};
  EXPECT_EQ(resultado_json(paso), paso);
}

// --- the indented layout of result files

TEST(ResultadoIndentado, CoincideConElArchivoDeReferencia) {
  CarpetaTemporal t;
  auto carpeta = abrir(t.ruta());
  // Built in an order other than the written one: keys come out sorted at every level.
  json v;
  // The literal is split after \xB1 because a hex escape takes in every hex digit that follows,
  // and the next letter, "e", is one.
  v["texto"] = std::string("comilla \" barra \\ control \x01 e\xC3\xB1") + "e";
  v["ok"] = false;
  v["lista"] = json::array();
  v["anidado"] = json{{"z", json::object()}, {"b", json::array({true, nullptr, 2.5})}, {"a", 1}};
  ASSERT_TRUE(escribir_resultado(carpeta, "primer-uso", v));
  const auto escrito = leer(t / "resultado-primer-uso.json");
  const auto golden = leer(fs::path(SKIRO_DATOS_PRUEBA) / "resultado_golden.json");
  // Both reads give an optional, and two absent files would compare equal, so the reference must
  // be known to exist first.
  ASSERT_TRUE(golden.has_value());
  EXPECT_EQ(escrito, golden);
}

// --- result path: replaced when a regular file, refused (untouched) otherwise, never hanging

TEST(EscribirResultado, SoloReemplazaUnArchivoRegular) {
  enum class Tipo { archivo, carpeta, enlace_archivo, enlace_roto, fifo };
  for (Tipo tipo : {Tipo::archivo, Tipo::carpeta, Tipo::enlace_archivo, Tipo::enlace_roto, Tipo::fifo}) {
    CarpetaTemporal t;
    const auto ruta = t / "resultado-reabrir.json";
    // Stands outside the result path as the link's target; a write that followed the link would
    // change its text.
    escribir(t / "destino", "intacto");
    switch (tipo) {
      // Longer than the new text, so a write that did not drop the old content would leave a tail
      // and fail the exact comparison below.
      case Tipo::archivo: escribir(ruta, "viejo contenido mucho mas largo que el nuevo"); break;
      case Tipo::carpeta: fs::create_directory(ruta); break;
      case Tipo::enlace_archivo: fs::create_symlink(t / "destino", ruta); break;
      case Tipo::enlace_roto: fs::create_symlink(t / "nada", ruta); break;
      // Opening a FIFO for writing normally waits for a reader, and there is none here, so a plain
      // open would hang the test.
      case Tipo::fifo: ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0); break;
    }
    auto carpeta = abrir(t.ruta());
    auto r = escribir_resultado(carpeta, "reabrir", json{{"ok", true}});
    if (tipo == Tipo::archivo) {
      ASSERT_TRUE(r);
      EXPECT_EQ(leer(ruta), "{\n  \"ok\": true\n}");
    } else {
      ASSERT_FALSE(r) << static_cast<int>(tipo);
      EXPECT_EQ(r.error(), "resultado_redirigido");
      EXPECT_EQ(leer(t / "destino"), "intacto");
      EXPECT_FALSE(existe_entrada(t / "nada"));
    }
  }
}

// With a reader attached, even a non-blocking open for writing succeeds. The refusal therefore has
// to come from the type of the entry, not from a failed open.
TEST(EscribirResultado, UnFifoConLectorTampocoSeEscribe) {
  CarpetaTemporal t;
  const auto ruta = t / "resultado-reabrir.json";
  ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
  // O_NONBLOCK lets the read end open before there is a writer, and keeps the read below from
  // waiting when the pipe is empty.
  const int lector = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(lector, 0);
  auto carpeta = abrir(t.ruta());
  auto r = escribir_resultado(carpeta, "reabrir", json{{"ok", true}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "resultado_redirigido");
  char c;
  EXPECT_LE(::read(lector, &c, 1), 0);  // nothing reached the reader
  ::close(lector);
}

// --- the data folder

TEST(CarpetaDatos, CreaOTachaLoQueNoEsUnaCarpetaPropia) {
  enum class Tipo { falta, archivo, enlace_carpeta, enlace_roto, carpeta };
  struct Caso {
    Tipo tipo;
    std::optional<std::string> error;
  };
  // The two links fail differently. One that leads to a folder is reported as redirected, while a
  // dangling one holds the name without leading anywhere, and the expected text is that of EEXIST,
  // 17 on Linux.
  const std::vector<Caso> casos = {
      {Tipo::falta, std::nullopt},
      {Tipo::carpeta, std::nullopt},
      {Tipo::archivo, "datos_redirigidos"},
      {Tipo::enlace_carpeta, "datos_redirigidos"},
      {Tipo::enlace_roto, "File exists (os error 17)"},
  };
  for (const auto& c : casos) {
    CarpetaTemporal t;
    CarpetaTemporal otra;
    switch (c.tipo) {
      case Tipo::falta: break;
      case Tipo::carpeta: fs::create_directory(t / "datos"); break;
      case Tipo::archivo: escribir(t / "datos", "x"); break;
      case Tipo::enlace_carpeta: fs::create_directory_symlink(otra.ruta(), t / "datos"); break;
      case Tipo::enlace_roto: fs::create_directory_symlink(t / "nada", t / "datos"); break;
    }
    auto carpeta = abrir(t.ruta());
    auto r = carpeta_datos(carpeta);
    if (!c.error) {
      ASSERT_TRUE(r) << r.error();
      // symlink_status does not follow links, so a link to a folder would not pass for the folder
      // itself.
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(t / "datos")));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      // For the link case this shows that nothing was created through it in the folder it points
      // to.
      EXPECT_TRUE(fs::is_empty(otra.ruta()));
    }
  }
}

// --- reading the preferences

TEST(LeerPreferencias, Tabla) {
  enum class Tipo { falta, contenido, carpeta, enlace, enlace_roto, fifo };
  struct Caso {
    Tipo tipo;
    std::string contenido;
    skiro::resultado<json> esperado;
  };
  const std::vector<Caso> casos = {
      {Tipo::falta, "", json(nullptr)},
      {Tipo::contenido, "null", json(nullptr)},
      {Tipo::contenido, " {\"b\": [1, 2],\n \"a\": \"x\"} ", json{{"a", "x"}, {"b", {1, 2}}}},
      {Tipo::contenido, "", std::unexpected("EOF while parsing a value at line 1 column 0")},
      {Tipo::contenido, "{\"a\":}",
       std::unexpected("syntax error while parsing value - unexpected '}'; expected '[', "
                       "'{', or a literal at line 1 column 6")},
      {Tipo::contenido, "{\n  \"a\": 1,\n", std::unexpected("EOF while parsing a value at line 3 column 0")},
      {Tipo::contenido, std::string(128, '[') + std::string(128, ']'),
       json::parse(std::string(128, '[') + std::string(128, ']'))},
      {Tipo::contenido, "{\"a\":\n" + std::string(200, '[') + std::string(200, ']') + "}",
       std::unexpected("recursion limit exceeded at line 2 column 128")},
      {Tipo::contenido, "\"[[[\\\"" + std::string(300, '[') + "\"", json("[[[\"" + std::string(300, '['))},
      // Numbers too large for a double are the reader's error too, with its position.
      {Tipo::contenido, "{\"x\":1e400}", std::unexpected("number overflow parsing '1e400' at line 1 column 10")},
      {Tipo::contenido, "\n -1e400", std::unexpected("number overflow parsing '-1e400' at line 2 column 7")},
      {Tipo::contenido, "[1.8e308]", std::unexpected("number overflow parsing '1.8e308' at line 1 column 8")},
      {Tipo::carpeta, "", std::unexpected("preferencias_redirigidas")},
      {Tipo::enlace, "", std::unexpected("preferencias_redirigidas")},
      {Tipo::enlace_roto, "", std::unexpected("preferencias_redirigidas")},
      {Tipo::fifo, "", std::unexpected("preferencias_redirigidas")},
  };
  for (const auto& c : casos) {
    CarpetaTemporal t;
    fs::create_directory(t / "datos");
    const auto ruta = t / "datos" / "preferencias.json";
    // Valid JSON, so a read that followed the link would succeed and give an empty object instead
    // of the expected error.
    escribir(t / "otro.json", "{}");
    switch (c.tipo) {
      case Tipo::falta: break;
      case Tipo::contenido: escribir(ruta, c.contenido); break;
      case Tipo::carpeta: fs::create_directory(ruta); break;
      case Tipo::enlace: fs::create_symlink(t / "otro.json", ruta); break;
      case Tipo::enlace_roto: fs::create_symlink(t / "nada.json", ruta); break;
      case Tipo::fifo: ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0); break;
    }
    auto carpeta = abrir(t.ruta());
    EXPECT_EQ(leer_preferencias(carpeta), c.esperado) << static_cast<int>(c.tipo) << " " << c.contenido;
  }
}

// A parser that recurses once per bracket could exhaust the stack on this text, so the depth limit
// has to stop it at bracket 129. The text is 1,000,000 bytes long, and the size limit must let it
// through for this error to appear.
TEST(LeerPreferencias, UnAnidamientoProfundoNoRompeElProceso) {
  CarpetaTemporal t;
  fs::create_directory(t / "datos");
  escribir(t / "datos" / "preferencias.json", std::string(500000, '[') + std::string(500000, ']'));
  auto carpeta = abrir(t.ruta());
  auto r = leer_preferencias(carpeta);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 129");
}

// Reading is not free of side effects: with no data folder it creates one and still answers null.
// The oversized text is kMaxPreferencias letters plus two quotes, two bytes over the limit.
TEST(LeerPreferencias, CreaLaCarpetaDeDatosYRechazaUnArchivoEnorme) {
  CarpetaTemporal t;
  auto carpeta = abrir(t.ruta());
  EXPECT_EQ(leer_preferencias(carpeta), json(nullptr));
  EXPECT_TRUE(fs::is_directory(t / "datos"));
  // A valid JSON text just over the limit is refused rather than read whole.
  escribir(t / "datos" / "preferencias.json", "\"" + std::string(kMaxPreferencias, 'a') + "\"");
  EXPECT_EQ(leer_preferencias(carpeta), skiro::resultado<json>(std::unexpected("File too large (os error 27)")));
}

// The keys are given as tema, avisos and come out sorted, so the stored bytes do not depend on the
// order of insertion.
TEST(EscribirPreferencias, CompactoSinSaltoDeLinea) {
  CarpetaTemporal t;
  auto carpeta = abrir(t.ruta());
  ASSERT_TRUE(escribir_preferencias(carpeta, json{{"tema", "dark-default"}, {"avisos", "no"}}));
  EXPECT_EQ(leer(t / "datos" / "preferencias.json"), R"({"avisos":"no","tema":"dark-default"})");
}

// --- the end of a run: result file and exit code

TEST(CerrarPrueba, CodigoDeSalidaPorOk) {
  struct Caso {
    skiro::resultado<json> salida;
    bool carpeta_en_lugar_del_resultado;
    int codigo;
    std::string err;
  };
  // Only the boolean true gives 0; the string "true", a missing "ok" and an error all give 1. In
  // the last case the run itself went well, but its result could not be stored, which also gives 1
  // and is the only case that prints anything.
  const std::vector<Caso> casos = {
      {json{{"ok", true}}, false, 0, ""},
      {json{{"ok", false}}, false, 1, ""},
      {json{{"ok", "true"}}, false, 1, ""},
      {json{{"pantalla", "entrar"}}, false, 1, ""},
      {std::unexpected("canal_incorrecto"), false, 1, ""},
      {json{{"ok", true}}, true, 1, "resultado_redirigido\n"},
  };
  for (const auto& c : casos) {
    CarpetaTemporal t;
    if (c.carpeta_en_lugar_del_resultado) fs::create_directory(t / "resultado-reabrir.json");
    auto carpeta = abrir(t.ruta());
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(cerrar_prueba(carpeta, "reabrir", c.salida, err), c.codigo);
    // A stream that was just written must be repositioned before it is read, and the text starts
    // at the beginning.
    std::rewind(err);
    char buf[256] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, err);
    std::fclose(err);
    EXPECT_EQ(std::string(buf, n), c.err);
    if (!c.carpeta_en_lugar_del_resultado) {
      auto escrito = leer(t / "resultado-reabrir.json");
      ASSERT_TRUE(escrito.has_value());
      // Failed outcomes leave a result file too, with the same content resultado_json gives for
      // them.
      EXPECT_EQ(json::parse(*escrito), resultado_json(c.salida));
    }
  }
}

}  // namespace
