// The encrypted per-user cache over a temporary folder and the in-memory store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comun/hex.hpp"
#include "comun/huella.hpp"
#include "llavero/comandos.hpp"
#include "tests/comun/llamadas.hpp"
#include "tests/llavero/ayudas.hpp"

namespace {

using namespace skiro;
using pruebas::Banco;
using pruebas::bytes_de;
namespace fs = std::filesystem;
namespace ll = skiro::llavero;

const auto kNula = resultado<json>(json(nullptr));
std::unexpected<codigo_error> error(const char* p) { return std::unexpected(codigo_error(p)); }

fs::path archivo_de(const Banco& b, std::string_view id) {
  return b.carpeta / (skiro::huella::sha256_hex(id) + ".cache");
}

TEST(Cache, UsuariosNoValidosNoTocanNada) {
  const std::vector<std::string> malos = {std::string(81, 'a'),  "", "a_b", "a.b", "a b", "a/b", "ñ", "..", "a\nb",
                                          std::string("a\0b", 3)};
  for (const auto& id : malos) {
    SCOPED_TRACE(id);
    Banco b;
    EXPECT_EQ(ll::cache_leer(b.entorno, id), error("usuario_no_valido"));
    EXPECT_EQ(ll::cache_guardar(b.entorno, id, "x"), error("usuario_no_valido"));
    EXPECT_EQ(ll::cache_borrar(b.entorno, id), error("usuario_no_valido"));
    EXPECT_FALSE(fs::exists(b.carpeta));
    EXPECT_EQ(b.almacen.operaciones, 0);
  }
  Banco b;
  const std::string largo = std::string(26, 'Z') + std::string(26, 'z') + "0123456789" + std::string(18, '-');
  ASSERT_EQ(largo.size(), 80u);
  ASSERT_EQ(ll::cache_guardar(b.entorno, largo, "ok"), kNula);
  EXPECT_EQ(ll::cache_leer(b.entorno, largo), json("ok"));
}

// The commands' lines: each argument reaches its place in the body (a user's cache is
// found under its id, with the value saved), and the session the same way.
TEST(Cache, ComandosIdaYVueltaPorLaTabla) {
  Banco b;
  shell::TablaComandos t;
  ll::agregar_comandos(t, [&b] { return b.entorno; });
  using prueba_comun::correr;
  EXPECT_EQ(correr(t, "tolvek_cache_guardar", json{{"userId", "u1"}, {"value", "valor de u1"}}), kNula);
  EXPECT_EQ(correr(t, "tolvek_cache_guardar", json{{"value", "valor de u2"}, {"userId", "u2"}, {"app", 1}}), kNula);
  EXPECT_EQ(correr(t, "tolvek_cache_leer", json{{"userId", "u1"}}), json("valor de u1"));
  EXPECT_EQ(ll::cache_leer(b.entorno, "u2"), json("valor de u2"));
  EXPECT_EQ(correr(t, "tolvek_cache_borrar", json{{"userId", "u1"}}), kNula);
  EXPECT_EQ(correr(t, "tolvek_cache_leer", json{{"userId", "u1"}}), kNula);
  EXPECT_EQ(correr(t, "tolvek_cache_leer", json{{"userId", "u2"}}), json("valor de u2"));
  EXPECT_EQ(correr(t, "tolvek_cache_leer", json{{"userId", "a/b"}}), error("usuario_no_valido"));

  EXPECT_EQ(correr(t, "tolvek_sesion_leer", prueba_comun::bytes("\x01")), kNula);
  EXPECT_EQ(correr(t, "tolvek_sesion_guardar", json{{"value", "la sesión"}}), kNula);
  EXPECT_EQ(correr(t, "tolvek_sesion_leer", json(3)), json("la sesión"));
  EXPECT_EQ(correr(t, "tolvek_sesion_borrar", prueba_comun::bytes("{no json")), kNula);
  EXPECT_EQ(ll::sesion_leer(b.entorno), kNula);
}

TEST(Cache, NombreDelArchivo) {
  Banco b;
  const auto r = ll::ruta_cache(b.entorno, "abc");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->filename(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.cache");
  EXPECT_EQ(r->parent_path(), b.carpeta);
  EXPECT_NE(*ll::ruta_cache(b.entorno, "Ab"), *ll::ruta_cache(b.entorno, "ab"));
  EXPECT_FALSE(fs::exists(b.carpeta));
}

TEST(Cache, SinArchivo) {
  Banco b;
  EXPECT_EQ(ll::cache_leer(b.entorno, "u1"), kNula);
  EXPECT_EQ(ll::cache_borrar(b.entorno, "u1"), kNula);
  EXPECT_EQ(ll::cache_borrar(b.entorno, "u1"), kNula);
  EXPECT_EQ(b.almacen.operaciones, 0);  // no key is made for nothing
  EXPECT_TRUE(b.almacen.entradas.empty());
}

TEST(Cache, IdaYVuelta) {
  const std::vector<std::string> valores = {"", "{\"threads\":[],\"queue\":[]}", "ñandú 😀 名前 \u00e9",
                                            std::string(ll::kMaxCacheGuardar, 'q')};
  for (const auto& v : valores) {
    SCOPED_TRACE(v.size());
    Banco b;
    ASSERT_EQ(ll::cache_guardar(b.entorno, "u-1", v), kNula);
    const auto leido = ll::cache_leer(b.entorno, "u-1");
    ASSERT_TRUE(leido);
    EXPECT_TRUE(leido->get_ref<const std::string&>() == v);
    const fs::path f = archivo_de(b, "u-1");
    EXPECT_EQ(fs::file_size(f), v.size() + 28);
    EXPECT_EQ(pruebas::modo(f), 0600u);
    EXPECT_EQ(pruebas::modo(b.carpeta), 0700u);
    EXPECT_FALSE(fs::exists(f.string() + ".tmp"));
  }
}

TEST(Cache, NonceNuevoEnCadaGuardado) {
  Banco b;
  ASSERT_EQ(ll::cache_guardar(b.entorno, "u", "mismo texto"), kNula);
  const auto uno = bytes_de(archivo_de(b, "u"));
  ASSERT_EQ(ll::cache_guardar(b.entorno, "u", "mismo texto"), kNula);
  const auto dos = bytes_de(archivo_de(b, "u"));
  ASSERT_EQ(uno.size(), dos.size());
  EXPECT_FALSE(std::equal(uno.begin(), uno.begin() + 12, dos.begin()));
  EXPECT_NE(uno, dos);
}

TEST(Cache, DemasiadoGrandeAntesQueElUsuario) {
  Banco b;
  const std::string grande(ll::kMaxCacheGuardar + 1, 'x');
  EXPECT_EQ(ll::cache_guardar(b.entorno, "no valido", grande), error("cache_demasiado_grande"));
  EXPECT_EQ(ll::cache_guardar(b.entorno, "valido", grande), error("cache_demasiado_grande"));
  EXPECT_FALSE(fs::exists(b.carpeta));
  EXPECT_EQ(b.almacen.operaciones, 0);
}

TEST(Cache, TamanosDeArchivoEnLectura) {
  struct Caso {
    std::size_t largo;
    bool toca_almacen;
  };
  // 11 and 20 MiB + 1 are refused by size alone; 12 and 27 pass that check and fail at
  // decryption (too short for a tag, or a wrong one), as does 20 MiB exactly.
  for (const Caso c : {Caso{0, false}, Caso{11, false}, Caso{12, true}, Caso{27, true}, Caso{28, true},
                       Caso{ll::kMaxArchivoCache, true}, Caso{ll::kMaxArchivoCache + 1, false}}) {
    SCOPED_TRACE(c.largo);
    Banco b;
    fs::create_directories(b.carpeta);
    pruebas::escribir(archivo_de(b, "u"), std::vector<std::uint8_t>(c.largo, 0x41));
    EXPECT_EQ(ll::cache_leer(b.entorno, "u"), error("cache_no_valida"));
    EXPECT_EQ(b.almacen.operaciones > 0, c.toca_almacen);
    EXPECT_EQ(fs::file_size(archivo_de(b, "u")), c.largo);
  }
}

TEST(Cache, UnByteCambiadoSeDetecta) {
  Banco b;
  const std::string texto = "{\"messages\":{\"t1\":[\"hola\"]}}";
  ASSERT_EQ(ll::cache_guardar(b.entorno, "u", texto), kNula);
  const fs::path f = archivo_de(b, "u");
  const auto bueno = bytes_de(f);
  for (const std::size_t pos : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{12 + texto.size() - 1},
                                bueno.size() - 16, bueno.size() - 1}) {
    SCOPED_TRACE(pos);
    auto malo = bueno;
    malo[pos] ^= 0x01;
    pruebas::escribir(f, malo);
    EXPECT_EQ(ll::cache_leer(b.entorno, "u"), error("cache_no_valida"));
    EXPECT_EQ(bytes_de(f), malo);  // a read never changes the file
  }
  ASSERT_EQ(ll::cache_guardar(b.entorno, "u", texto), kNula);
  EXPECT_EQ(ll::cache_leer(b.entorno, "u"), json(texto));
}

// Published GCM test vectors (McGrew and Viega), test case 15: AES-256, 96-bit IV, no
// associated data.
TEST(Cache, VectorConocidoGcm) {
  const auto k = *skiro::hex::decodificar("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const auto iv = *skiro::hex::decodificar("cafebabefacedbaddecaf888");
  const auto p = *skiro::hex::decodificar(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
      "ba637b391aafd255");
  const std::string ct_tag =
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
      "bcc9f662898015ad"
      "b094dac5d93471bdec1a502270e3cc6c";
  ll::Clave clave;
  std::copy(k.begin(), k.end(), clave.bytes.begin());
  const std::span<const std::uint8_t, 12> nonce(iv.data(), 12);
  std::vector<std::uint8_t> salida(p.size() + 16);
  ASSERT_TRUE(ll::cifrar_gcm(clave, nonce, p, salida));
  EXPECT_EQ(skiro::hex::codificar(salida), ct_tag);
  std::vector<std::uint8_t> claro(p.size());
  ASSERT_TRUE(ll::descifrar_gcm(clave, nonce, salida, claro));
  EXPECT_EQ(claro, p);
  // In place, as the cache read does it; and a wrong tag leaves nothing readable behind.
  ASSERT_TRUE(ll::descifrar_gcm(clave, nonce, salida, std::span(salida).first(p.size())));
  EXPECT_TRUE(std::equal(p.begin(), p.end(), salida.begin()));
  EXPECT_FALSE(ll::descifrar_gcm(clave, nonce, salida, claro));
  EXPECT_EQ(claro, std::vector<std::uint8_t>(p.size(), 0));
}

TEST(Cache, DescifradoQueNoEsUtf8) {
  Banco b;
  const auto clave = ll::clave_cache(b.entorno);
  ASSERT_TRUE(clave);
  std::vector<std::uint8_t> archivo(12 + 1 + 16, 7);
  const std::uint8_t ff = 0xff;
  ASSERT_TRUE(ll::cifrar_gcm(*clave, std::span<const std::uint8_t, 12>(archivo.data(), 12),
                             std::span<const std::uint8_t>(&ff, 1), std::span(archivo).subspan(12)));
  fs::create_directories(b.carpeta);
  pruebas::escribir(archivo_de(b, "u"), archivo);
  EXPECT_EQ(ll::cache_leer(b.entorno, "u"), error("cache_no_valida"));
}

TEST(Cache, ClaveBorradaFueraDelPrograma) {
  Banco b;
  ASSERT_EQ(ll::cache_guardar(b.entorno, "u", "viejo"), kNula);
  const std::string vieja = *b.almacen.entrada(ll::kServicio, ll::kCuentaClave);
  b.almacen.entradas.clear();
  EXPECT_EQ(ll::cache_leer(b.entorno, "u"), error("cache_no_valida"));
  const std::string* nueva = b.almacen.entrada(ll::kServicio, ll::kCuentaClave);
  ASSERT_NE(nueva, nullptr);
  EXPECT_NE(*nueva, vieja);
  ASSERT_EQ(ll::cache_guardar(b.entorno, "u", "nuevo"), kNula);
  EXPECT_EQ(ll::cache_leer(b.entorno, "u"), json("nuevo"));
}

TEST(Cache, ErroresDeLaClaveLlegan) {
  Banco b;
  ASSERT_EQ(ll::cache_guardar(b.entorno, "u", "texto"), kNula);
  b.almacen.entradas.begin()->second = "no es una clave";
  EXPECT_EQ(ll::cache_leer(b.entorno, "u"), error("clave_cache_no_valida"));
  EXPECT_EQ(ll::cache_guardar(b.entorno, "u", "otro"), error("clave_cache_no_valida"));
  EXPECT_EQ(b.almacen.entradas.begin()->second, "no es una clave");
  b.almacen.fallar = [](pruebas::AlmacenMemoria::Op, std::string_view) { return true; };
  EXPECT_EQ(ll::cache_leer(b.entorno, "u"), error("credencial_no_disponible"));
  EXPECT_EQ(ll::cache_guardar(b.entorno, "u", "otro"), error("credencial_no_disponible"));
}

TEST(Cache, FuenteAleatoriaQueFalla) {
  Banco b;
  ASSERT_TRUE(ll::clave_cache(b.entorno));
  b.entorno.aleatorio = [](std::span<std::uint8_t>) { return false; };
  EXPECT_EQ(ll::cache_guardar(b.entorno, "u", "texto"), error("cache_no_valida"));
  EXPECT_TRUE(fs::is_empty(b.carpeta));  // neither the file nor a temporary one
}

TEST(Cache, ValorQueNoEsUtf8NoSeGuarda) {
  Banco b;
  EXPECT_EQ(ll::cache_guardar(b.entorno, "u", "ab\xc3"), error("cache_no_valida"));
  EXPECT_FALSE(fs::exists(archivo_de(b, "u")));
}

TEST(Cache, SinCarpeta) {
  Banco b;
  b.entorno.carpeta = [] { return std::nullopt; };
  EXPECT_EQ(ll::cache_leer(b.entorno, "u"), error("carpeta_cache"));
  EXPECT_EQ(ll::cache_guardar(b.entorno, "u", "x"), error("carpeta_cache"));
  EXPECT_EQ(ll::cache_borrar(b.entorno, "u"), error("carpeta_cache"));

  Banco c;  // a plain file where the folder should be
  fs::create_directories(c.carpeta.parent_path());
  pruebas::escribir(c.carpeta, {1, 2, 3});
  EXPECT_EQ(ll::cache_guardar(c.entorno, "u", "x"), error("carpeta_cache"));
  EXPECT_EQ(ll::cache_leer(c.entorno, "u"), kNula);  // ENOTDIR is "not there"
  EXPECT_EQ(ll::cache_borrar(c.entorno, "u"), kNula);
  EXPECT_EQ(bytes_de(c.carpeta), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Directories, links and pipes where files should be: each gets its word, nothing hangs,
// and what was saved before stays readable.
TEST(Cache, CosasRarasEnLugarDeArchivos) {
  {
    Banco b;  // the cache path is a directory
    fs::create_directories(archivo_de(b, "u"));
    EXPECT_EQ(ll::cache_leer(b.entorno, "u"), error("cache_no_disponible"));
  }
  {
    Banco b;  // the temporary path is a directory
    ASSERT_EQ(ll::cache_guardar(b.entorno, "u", "viejo"), kNula);
    const fs::path f = archivo_de(b, "u");
    const auto antes = bytes_de(f);
    fs::create_directories(f.string() + ".tmp/dentro");
    EXPECT_EQ(ll::cache_guardar(b.entorno, "u", "nuevo"), error("cache_no_disponible"));
    EXPECT_EQ(bytes_de(f), antes);
    EXPECT_TRUE(fs::is_directory(f.string() + ".tmp/dentro"));
    EXPECT_EQ(ll::cache_leer(b.entorno, "u"), json("viejo"));
  }
  {
    Banco b;  // the target is a non-empty directory: rename and delete fail
    const fs::path f = archivo_de(b, "u");
    fs::create_directories(f / "dentro");
    EXPECT_EQ(ll::cache_guardar(b.entorno, "u", "nuevo"), error("cache_no_disponible"));
    EXPECT_TRUE(fs::exists(f.string() + ".tmp"));  // the temporary file stays
    EXPECT_TRUE(fs::is_directory(f / "dentro"));
    EXPECT_EQ(ll::cache_borrar(b.entorno, "u"), error("cache_no_disponible"));
  }
  {
    Banco b;  // the temporary path is a link: never followed
    fs::create_directories(b.carpeta);
    const fs::path victima = b.raiz / "victima";
    pruebas::escribir(victima, {9, 9, 9});
    const fs::path f = archivo_de(b, "u");
    fs::create_symlink(victima, f.string() + ".tmp");
    EXPECT_EQ(ll::cache_guardar(b.entorno, "u", "nuevo"), error("cache_no_disponible"));
    EXPECT_EQ(bytes_de(victima), (std::vector<std::uint8_t>{9, 9, 9}));
  }
  {
    Banco b;  // pipes on either path
    fs::create_directories(b.carpeta);
    const fs::path f = archivo_de(b, "u");
    ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    EXPECT_EQ(ll::cache_leer(b.entorno, "u"), error("cache_no_disponible"));
    ASSERT_EQ(::mkfifo((f.string() + ".tmp").c_str(), 0600), 0);
    EXPECT_EQ(ll::cache_guardar(b.entorno, "u", "x"), error("cache_no_disponible"));
  }
  {
    Banco b;  // a leftover temporary file from a failed save, readable by others
    fs::create_directories(b.carpeta);
    const fs::path tmp = archivo_de(b, "u").string() + ".tmp";
    pruebas::escribir(tmp, std::vector<std::uint8_t>(5000, 0x55));
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ASSERT_EQ(ll::cache_guardar(b.entorno, "u", "corto"), kNula);
    EXPECT_EQ(pruebas::modo(archivo_de(b, "u")), 0600u);
    EXPECT_EQ(ll::cache_leer(b.entorno, "u"), json("corto"));
  }
}

TEST(Cache, BorrarDejaClaveYTemporal) {
  Banco b;
  ASSERT_EQ(ll::cache_guardar(b.entorno, "u", "x"), kNula);
  const fs::path tmp = archivo_de(b, "u").string() + ".tmp";
  pruebas::escribir(tmp, {1});
  EXPECT_EQ(ll::cache_borrar(b.entorno, "u"), kNula);
  EXPECT_FALSE(fs::exists(archivo_de(b, "u")));
  EXPECT_TRUE(fs::exists(tmp));
  EXPECT_NE(b.almacen.entrada(ll::kServicio, ll::kCuentaClave), nullptr);
  EXPECT_EQ(ll::cache_leer(b.entorno, "u"), kNula);
}

}  // namespace
