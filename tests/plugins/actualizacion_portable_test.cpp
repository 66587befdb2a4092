// The updater's portable part alone: manifest, versions, signature and the decision to start
// the installer, with the system's GET and installer replaced by fakes. No server, no display,
// no process is started. The releases are signed with minisign keys made for the suite.
#include <gtest/gtest.h>

#include <map>

#include "apoyo.hpp"
#include "shell/plugins/actualizador.hpp"

using namespace apoyo;
namespace act = skiro::shell::actualizador;
namespace http = skiro::plataforma::http;
using namespace std::chrono_literals;

namespace {

constexpr const char* kManifiesto = "https://actualizaciones.invalid/latest.json";
constexpr const char* kInstalador = "https://descargas.invalid/skiro-nusta-instalador";

// Serves fixed bodies by URL, in pieces, and keeps the URLs asked for.
struct RedFalsa {
  std::map<std::string, std::string> cuerpos;
  std::vector<std::string> pedidas;

  std::expected<http::Cabecera, http::Fallo> get(std::string_view url, const http::Opciones&,
                                                 const std::function<bool(const http::Cabecera&)>& al_empezar,
                                                 const std::function<bool(std::span<const std::uint8_t>)>& recibir) {
    pedidas.emplace_back(url);
    auto it = cuerpos.find(std::string(url));
    http::Cabecera c{it == cuerpos.end() ? 404 : 200, std::nullopt};
    if (it != cuerpos.end()) c.longitud = it->second.size();
    if (!al_empezar(c)) return std::unexpected(http::Fallo::abortado);
    if (it == cuerpos.end()) return c;
    const auto& b = it->second;
    for (std::size_t i = 0; i < b.size(); i += 64 * 1024) {
      auto n = std::min<std::size_t>(64 * 1024, b.size() - i);
      if (!recibir({reinterpret_cast<const std::uint8_t*>(b.data()) + i, n})) {
        return std::unexpected(http::Fallo::abortado);
      }
    }
    return c;
  }
};

// What the installer file went through. `en_disco`, when set, is what a read-back finds
// instead of what was written (the file changed on disk after the download).
struct Huellas {
  std::string escrito;
  std::optional<std::string> en_disco;
  std::optional<std::string> leido;
  std::optional<std::string> ejecutable;  // the bytes read back when it was made runnable
  std::optional<std::string> lanzado;     // the bytes of the runnable file when it was started
};

class InstaladorFalso final : public skiro::plataforma::Instalador {
 public:
  explicit InstaladorFalso(std::shared_ptr<Huellas> h) : h_(std::move(h)) {}
  bool escribir(std::span<const std::uint8_t> trozo) override {
    h_->escrito.append(reinterpret_cast<const char*>(trozo.data()), trozo.size());
    return true;
  }
  bool cerrar_escritura() override { return true; }
  bool leer(const std::function<void(std::span<const std::uint8_t>)>& trozo) override {
    h_->leido = h_->en_disco.value_or(h_->escrito);
    const auto& b = *h_->leido;
    for (std::size_t i = 0; i < b.size(); i += 4096) {
      trozo({reinterpret_cast<const std::uint8_t*>(b.data()) + i, std::min<std::size_t>(4096, b.size() - i)});
    }
    return true;
  }
  bool hacer_ejecutable() override {
    if (!h_->leido) return false;  // only what was read back can be marked
    h_->ejecutable = h_->leido;
    return true;
  }
  bool lanzar() override {
    if (!h_->ejecutable) return false;
    h_->lanzado = h_->ejecutable;
    return true;
  }

 private:
  std::shared_ptr<Huellas> h_;
};

class ActualizacionPortable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    carpeta = new CarpetaTemporal;
    claves = new ParDeClaves;
    otras = new ParDeClaves;
    instalador = carpeta->ruta() / "instalador";
    std::string bytes = "#!/bin/sh\nexit 0\n";
    for (int i = 0; bytes.size() < 200000; ++i) bytes += "# relleno " + std::to_string(i) + "\n";
    escribir(instalador, bytes);
  }
  static void TearDownTestSuite() {
    delete otras;
    delete claves;
    delete carpeta;
  }

  static std::string manifiesto(const std::string& version, const std::string& firma) {
    return json{{"version", version},
                {"notes", "Novedades"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms",
                 {{"linux-x86_64", {{"url", kInstalador}, {"signature", firma}}},
                  {"windows-x86_64", {{"url", "https://descargas.invalid/setup.exe"}, {"signature", firma}}}}}}
        .dump();
  }

  static CarpetaTemporal* carpeta;
  static ParDeClaves* claves;
  static ParDeClaves* otras;
  static fs::path instalador;
};
CarpetaTemporal* ActualizacionPortable::carpeta = nullptr;
ParDeClaves* ActualizacionPortable::claves = nullptr;
ParDeClaves* ActualizacionPortable::otras = nullptr;
fs::path ActualizacionPortable::instalador;

TEST_F(ActualizacionPortable, SoloUnaVersionMayorConFirmaValidaLlegaAlInstalador) {
  const std::string original = leer(instalador);
  std::string cambiado = original;
  cambiado[cambiado.size() / 2] ^= 1;
  // The valid release is signed by the release tooling, so the tool and the updater are held to
  // agree; the others carry the trusted comment the tool writes, made by minisign directly.
  const std::string valida = claves->firmar_version(instalador, "0.2.0");
  auto firma = [&](const std::string& version, const std::string& plataforma = "linux-x86_64",
                   const ParDeClaves* con = claves) {
    return con->firmar(instalador, false, "skiro-nusta " + version + " " + plataforma);
  };

  enum class Fin { sin_actualizacion, rechazada, lanzada };
  struct Caso {
    const char* nombre;
    std::string version;  // what the manifest announces
    std::string firma;
    std::optional<std::string> servido;   // the download's bytes, when not the signed file's
    std::optional<std::string> en_disco;  // what the read-back finds, when not what was written
    Fin fin;
  };
  const std::vector<Caso> casos = {
      {"más nueva y firmada para ella", "0.2.0", valida, {}, {}, Fin::lanzada},
      {"la misma versión", "0.1.3", firma("0.1.3"), {}, {}, Fin::sin_actualizacion},
      {"una versión más vieja", "0.1.2", firma("0.1.2"), {}, {}, Fin::sin_actualizacion},
      {"una previa de la misma", "0.1.3-rc.1", firma("0.1.3-rc.1"), {}, {}, Fin::sin_actualizacion},
      {"la misma con otros metadatos", "0.1.3+otra", firma("0.1.3+otra"), {}, {}, Fin::sin_actualizacion},
      {"firmada con otra clave", "0.2.0", firma("0.2.0", "linux-x86_64", otras), {}, {}, Fin::rechazada},
      {"una vieja firmada anunciada como nueva", "0.2.0", firma("0.0.9"), {}, {}, Fin::rechazada},
      {"firmada para otra plataforma", "0.2.0", firma("0.2.0", "windows-x86_64"), {}, {}, Fin::rechazada},
      {"firma sin versión ni plataforma", "0.2.0", claves->firmar(instalador), {}, {}, Fin::rechazada},
      {"un bit cambiado en la descarga", "0.2.0", valida, cambiado, {}, Fin::rechazada},
      {"el disco devuelve otros bytes que los bajados", "0.2.0", valida, {}, cambiado, Fin::rechazada},
      {"firma mal formada", "0.2.0", "bm8gZXMgdW5hIGZpcm1h", {}, {}, Fin::rechazada},
  };

  // Each case in a function of its own: a fatal failure ends that case, not the others.
  auto probar = [&](const Caso& c) {
    SCOPED_TRACE(c.nombre);
    RedFalsa red;
    red.cuerpos[kManifiesto] = manifiesto(c.version, c.firma);
    red.cuerpos[kInstalador] = c.servido.value_or(original);
    auto huellas = std::make_shared<Huellas>();
    huellas->en_disco = c.en_disco;
    int preparados = 0;
    act::Sistema sistema{[&](auto&&... a) { return red.get(std::forward<decltype(a)>(a)...); },
                         [&]() -> std::unique_ptr<skiro::plataforma::Instalador> {
                           ++preparados;
                           return std::make_unique<InstaladorFalso>(huellas);
                         }};
    const act::Configuracion config{kManifiesto, claves->publica_b64(), "0.1.3"};

    auto encontrada = act::buscar(5s, config, sistema);
    ASSERT_TRUE(encontrada.has_value()) << encontrada.error();
    if (c.fin == Fin::sin_actualizacion) {
      EXPECT_FALSE(encontrada->has_value());
      EXPECT_EQ(red.pedidas, std::vector<std::string>{kManifiesto});
      return;
    }
    ASSERT_TRUE(encontrada->has_value());
    EXPECT_EQ((*encontrada)->version, c.version);
    EXPECT_EQ((*encontrada)->url, kInstalador);

    ServiciosPrueba servicios;
    std::optional<int> terminado;
    std::expected<void, std::string> hecho;
    try {
      hecho = act::instalar(**encontrada, servicios, {}, sistema);
    } catch (const Terminado& t) {
      terminado = t.codigo;
    }

    if (c.fin == Fin::lanzada) {
      EXPECT_EQ(terminado, 0);
      EXPECT_EQ(preparados, 1);
      // Exactly the signed bytes, as read back from the file, were made runnable and started.
      EXPECT_EQ(huellas->escrito, original);
      ASSERT_TRUE(huellas->lanzado.has_value());
      EXPECT_EQ(*huellas->lanzado, original);
    } else {
      EXPECT_FALSE(terminado);
      ASSERT_FALSE(hecho.has_value());
      EXPECT_TRUE(hecho.error().starts_with(act::error_firma)) << hecho.error();
      EXPECT_FALSE(huellas->ejecutable.has_value());
      EXPECT_FALSE(huellas->lanzado.has_value());
    }
  };
  for (const auto& c : casos) probar(c);
}

// Every failure of the download stops before the installer is marked or started, with the
// download's own error text.
TEST_F(ActualizacionPortable, UnaDescargaFallidaNoLlegaAlInstalador) {
  const std::string valida = claves->firmar(instalador, false, "skiro-nusta 0.2.0 linux-x86_64");
  struct Caso {
    const char* nombre;
    bool servido;       // the installer's URL answers
    bool sin_archivo;   // the system gives no installer file
    std::string error;  // the expected error text
  };
  const std::vector<Caso> casos = {
      {"el instalador no está", false, false, act::error_estado_descarga(404)},
      {"no hay dónde guardarlo", true, true, std::string(act::error_descarga)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    RedFalsa red;
    red.cuerpos[kManifiesto] = manifiesto("0.2.0", valida);
    if (c.servido) red.cuerpos[kInstalador] = leer(instalador);
    auto huellas = std::make_shared<Huellas>();
    act::Sistema sistema{[&](auto&&... a) { return red.get(std::forward<decltype(a)>(a)...); },
                         [&]() -> std::unique_ptr<skiro::plataforma::Instalador> {
                           if (c.sin_archivo) return nullptr;
                           return std::make_unique<InstaladorFalso>(huellas);
                         }};
    auto encontrada = act::buscar(5s, {kManifiesto, claves->publica_b64(), "0.1.3"}, sistema);
    ASSERT_TRUE(encontrada.has_value() && encontrada->has_value());
    ServiciosPrueba servicios;
    auto hecho = act::instalar(**encontrada, servicios, {}, sistema);
    ASSERT_FALSE(hecho.has_value());
    EXPECT_EQ(hecho.error(), c.error);
    EXPECT_FALSE(huellas->lanzado.has_value());
  }
}

}  // namespace
