/*
 * Checks the voice model's state query and its download, mostly against a local HTTPS server that
 * serves a real copy of the model. The fixture gives each test a fresh folder and an environment
 * e_ whose folder, URL, hash and HTTP call can be replaced one by one. A test normally calls guion
 * to choose how the server answers, then bajar to download and collect progress events, and then
 * looks at the result, the folder and the request count. A valid model already in place makes
 * bajar succeed without a request, so tests that download again remove or alter it first.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <regex>
#include <stdexcept>
#include <thread>

#include "perfil.hpp"
#include "plataforma/http.hpp"
#include "servidor_prueba.hpp"
#include "tests/voz/ayuda.hpp"
#include "voz/modelo.hpp"

namespace voz = skiro::voz;
namespace http = skiro::plataforma::http;
using skiro::json;
using namespace skiro::prueba;

namespace {

// Has to match the name the downloader builds from the process id, since tests look for this file
// and also plant obstacles at it.
const std::string nombre_tmp = "ggml-base-q5_1.bin." + std::to_string(getpid()) + ".tmp";

// The closures in e_ capture this and read the members when called, so a test may change e_
// between calls. tmp_ is declared before servidor_ and so is destroyed after it, which keeps the
// server's folder in place while the server exists.
class Modelo : public ::testing::Test {
 protected:
  // Hashing the 59,707,625-byte file once per suite spares every test that cost.
  static void SetUpTestSuite() {
    fijo_ = new fs::path(archivo_tamano_modelo());
    huella_ = new std::string(sha256_archivo(*fijo_));
  }
  static void TearDownTestSuite() {
    delete fijo_;
    delete huella_;
  }
  void SetUp() override {
    // Only the path is set; the folder is not created, so a download starts without it unless the
    // test makes it.
    carpeta_ = tmp_.ruta() / "datos" / "com.dorem.skiroNusta";
    e_.carpeta = [this] { return std::optional(carpeta_); };
    e_.huella = *huella_;
    e_.get = [this](auto url, const auto& op, const auto& empezar, const auto& recibir) {
      // Counted before the call goes out, so requests that fail count too.
      ++peticiones_;
      return http::get(url, op, empezar, recibir);
    };
  }
  ServidorHttps& servidor() {
    // The server is built on first use, so tests that never ask for a URL do not start one.
    if (!servidor_) servidor_ = std::make_unique<ServidorHttps>(tmp_.ruta() / "servidor");
    return *servidor_;
  }
  // The model's URL shape, scripted through the query string.
  void guion(const std::string& consulta, std::string_view host = "127.0.0.1") {
    // The query already opens with archivo=, so consulta must be empty or begin with "&".
    e_.url =
        servidor().url("/acct/whisper.cpp/resolve/main/ggml-base-q5_1.bin?archivo=" + fijo_->string() + consulta, host);
  }
  skiro::resultado<json> bajar() {
    // Events pile up across calls in one test; a test that needs only the latest ones clears
    // eventos_ first. The push is not synchronised, so two downloads at once must not both go
    // through here.
    return voz::bajar_modelo(e_, [this](const json& a) { eventos_.push_back(a.dump()); });
  }
  fs::path ruta() const { return carpeta_ / "ggml-base-q5_1.bin"; }
  // Overwrites two bytes in place without truncating, so the size still matches and only the hash
  // can tell the file from the model.
  void poner_modelo_alterado() {
    fs::create_directories(carpeta_);
    fs::copy_file(*fijo_, ruta());
    std::fstream f(ruta(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(12345);
    f.put('\0');
    f.seekp(12346);
    f.put('\1');
  }
  void sin_temporal() const { EXPECT_FALSE(fs::exists(carpeta_ / nombre_tmp, ec_)) << nombre_tmp; }

  static inline fs::path* fijo_ = nullptr;
  static inline std::string* huella_ = nullptr;
  CarpetaTemporal tmp_;
  fs::path carpeta_;
  voz::EntornoModelo e_;
  std::unique_ptr<ServidorHttps> servidor_;
  std::atomic<int> peticiones_{0};
  std::vector<std::string> eventos_;
  // Mutable because sin_temporal is const, yet exists needs somewhere to put its error instead of
  // throwing.
  mutable std::error_code ec_;
};

TEST_F(Modelo, DescargaCompletaConAvanceExactoYLuegoListo) {
  // No file yet is a plain false, not an error.
  EXPECT_EQ(voz::modelo_estado(e_), json(false));
  guion("");
  ASSERT_EQ(bajar(), json(nullptr));
  ASSERT_FALSE(eventos_.empty());
  std::uint64_t previo = 0;
  const std::regex forma(R"(\{"recibidos":(\d+),"total":59707625\})");
  for (const auto& ev : eventos_) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ev, m, forma)) << ev;
    const auto n = std::stoull(m[1]);
    EXPECT_GT(n, previo);
    // Steps of at most 64 KiB: 911 full ones reach 59,703,296 bytes, so a complete download
    // reports at least 912 times.
    EXPECT_LE(n - previo, 65536u);
    previo = n;
  }
  EXPECT_EQ(eventos_.back(), R"({"recibidos":59707625,"total":59707625})");
  EXPECT_EQ(voz::modelo_estado(e_), json(true));
  // The exact listing also proves that the temporary file is gone.
  EXPECT_EQ(listar(carpeta_), std::vector<std::string>{"ggml-base-q5_1.bin"});
  EXPECT_EQ(sha256_archivo(ruta()), *huella_);
}

TEST_F(Modelo, UnModeloYaProbadoNoPideNadaNiAvisa) {
  fs::create_directories(carpeta_);
  fs::copy_file(*fijo_, ruta());
  // Nothing is expected to answer at this address, so a request would fail the download as well as
  // raise the count.
  e_.url = "https://127.0.0.1:1/nunca";
  EXPECT_EQ(bajar(), json(nullptr));
  EXPECT_EQ(peticiones_, 0);
  EXPECT_TRUE(eventos_.empty());
}

TEST_F(Modelo, EstadoFalsoSinErrorParaArchivosQueNoSonElModelo) {
  poner_modelo_alterado();
  EXPECT_EQ(voz::modelo_estado(e_), json(false));
  // One byte short of the model, then a folder at its path: each must give false rather than an
  // error.
  fs::resize_file(ruta(), voz::tam_modelo - 1);
  EXPECT_EQ(voz::modelo_estado(e_), json(false));
  fs::remove(ruta());
  fs::create_directory(ruta());
  EXPECT_EQ(voz::modelo_estado(e_), json(false));
  EXPECT_FALSE(voz::modelo_valido(carpeta_ / "no-existe", *huella_));
}

// A FIFO at the model's path (or a link to one) is not the model: the check answers at
// once instead of waiting for a writer for ever, and a download then puts the model there.
TEST_F(Modelo, UnFifoEnElCaminoDelModeloNoDetieneNada) {
  for (const bool enlace : {false, true}) {
    SCOPED_TRACE(enlace ? "enlace a un FIFO" : "FIFO");
    fs::remove_all(carpeta_);
    fs::create_directories(carpeta_);
    const fs::path fifo = enlace ? tmp_.ruta() / "fifo" : ruta();
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    if (enlace) fs::create_symlink(fifo, ruta());
    // Run on another thread so that a check stuck opening the FIFO can be noticed after 10 s.
    auto estado = std::async(std::launch::async, [this] { return voz::modelo_estado(e_); });
    int escritor = -1;
    if (estado.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let the blocked check go so the test can end (a FIFO opened for reading and
      // writing never blocks, and counts as the writer it waits for; kept open until the
      // download's own check is past), and fail it.
      escritor = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      ADD_FAILURE() << "the model check waited on the FIFO";
    }
    EXPECT_EQ(estado.get(), json(false));
    guion("");
    EXPECT_EQ(bajar(), json(nullptr));
    EXPECT_EQ(voz::modelo_estado(e_), json(true));
    if (escritor >= 0) ::close(escritor);
  }
}

TEST_F(Modelo, EstadoDistintoDe200NoTocaElModeloAnterior) {
  poner_modelo_alterado();
  const auto antes = sha256_archivo(ruta());
  // 206 is a success code in HTTP, yet only 200 may lead to a stored model.
  for (const char* estado : {"404", "206", "500"}) {
    SCOPED_TRACE(estado);
    guion(std::string("&estado=") + estado);
    EXPECT_EQ(bajar(), std::unexpected("descarga_modelo"));
    sin_temporal();
    EXPECT_EQ(sha256_archivo(ruta()), antes);
  }
  // No progress may be reported for a body that was refused because of its status.
  EXPECT_TRUE(eventos_.empty());
}

TEST_F(Modelo, Redirecciones) {
  guion("&redir=1&redir_host=127.0.0.2");
  EXPECT_EQ(bajar(), json(nullptr));
  EXPECT_EQ(voz::modelo_estado(e_), json(true));
  // Otherwise the valid model would satisfy the next downloads before any redirect was tried.
  fs::remove(ruta());
  for (const char* r : {"&redir=6", "&redir=1&redir_esquema=http"}) {
    SCOPED_TRACE(r);
    guion(r);
    EXPECT_EQ(bajar(), std::unexpected("descarga_modelo"));
    sin_temporal();
    EXPECT_FALSE(fs::exists(ruta()));
  }
}

TEST_F(Modelo, CuerposDeTamanoOContenidoEquivocado) {
  struct Caso {
    std::string consulta;
    const char* error;
  };
  // 29853812 is half of 59707625, rounded down. Half a body sent without a length can only be
  // caught by checking what arrived, hence huella_modelo; a connection cut at the same point is a
  // failed transfer, hence descarga_modelo.
  const Caso casos[] = {
      {"&extra=1", "huella_modelo"},
      {"&sin_largo=1&limite=29853812", "huella_modelo"},
      {"&cortar=29853812", "descarga_modelo"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.consulta);
    eventos_.clear();
    guion(c.consulta);
    EXPECT_EQ(bajar(), std::unexpected(c.error));
    sin_temporal();
    EXPECT_FALSE(fs::exists(ruta()));
    // Even when the server sends one byte too many, progress must not go past the model's size.
    for (const auto& ev : eventos_) EXPECT_LE(json::parse(ev)["recibidos"].get<std::uint64_t>(), voz::tam_modelo);
  }
  guion("");
  // The body is right this time and only the expected hash is wrong, so the comparison itself is
  // what fails.
  e_.huella = std::string(64, 'a');
  EXPECT_EQ(bajar(), std::unexpected("huella_modelo"));
  sin_temporal();
  EXPECT_FALSE(fs::exists(ruta()));
}

TEST_F(Modelo, UnaDescargaDetenidaTerminaYMientrasTantoSoloExisteElTemporal) {
  // A small body is enough to stall after 1 MB, and keeps the server quick on a loaded machine.
  const fs::path corto = tmp_.ruta() / "corto.bin";
  // 2 << 20 is 2,097,152 bytes, so the pause at 1,048,576 falls exactly halfway.
  std::ofstream(corto, std::ios::binary) << std::string(2 << 20, 'k');
  // With 2 s of allowed silence against a server wait of 60, ending in under 40 s shows that the
  // client gave up by itself.
  e_.inactividad = std::chrono::seconds(2);
  e_.url = servidor().url("/acct/whisper.cpp/resolve/main/ggml-base-q5_1.bin?pausa=1048576&espera=60&archivo=" +
                          corto.string());
  std::optional<skiro::resultado<json>> r;
  const auto t0 = std::chrono::steady_clock::now();
  std::atomic<bool> termino{false};
  std::thread t([&] {
    r = bajar();
    termino = true;
  });
  std::vector<std::string> visto;
  // Polls for up to about 20 s, and stops early if the download ends before anything is seen.
  for (int i = 0; i < 2000 && visto.empty() && !termino; ++i) {
    std::error_code ec;
    if (fs::file_size(carpeta_ / nombre_tmp, ec) >= 1048576) visto = listar(carpeta_);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  t.join();
  EXPECT_EQ(visto, std::vector<std::string>{nombre_tmp});
  // r is written by the other thread without a lock; reading it is sound only after the join.
  EXPECT_EQ(*r, std::unexpected("descarga_modelo"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(40));
  EXPECT_TRUE(listar(carpeta_).empty());

  e_.url = "https://127.0.0.1:1/acct/whisper.cpp/resolve/main/ggml-base-q5_1.bin";
  EXPECT_EQ(bajar(), std::unexpected("descarga_modelo"));
}

TEST_F(Modelo, CosasEnElCaminoDelModelo) {
  // A file where the folder should be: nothing is asked.
  fs::create_directories(carpeta_.parent_path());
  std::ofstream(carpeta_) << "x";
  guion("");
  EXPECT_EQ(bajar(), std::unexpected("carpeta_modelo"));
  // The folder problem is found before the network is touched.
  EXPECT_EQ(peticiones_, 0);
  EXPECT_EQ(voz::modelo_estado(e_), json(false));
  fs::remove(carpeta_);

  // A folder at the temporary name: the status is checked first, and the folder stays.
  fs::create_directories(carpeta_ / nombre_tmp);
  EXPECT_EQ(bajar(), std::unexpected("carpeta_modelo"));
  // The same obstacle gives another error once the status is bad, which shows the order of the two
  // checks.
  guion("&estado=404");
  EXPECT_EQ(bajar(), std::unexpected("descarga_modelo"));
  EXPECT_TRUE(fs::is_directory(carpeta_ / nombre_tmp));
  EXPECT_FALSE(fs::exists(ruta()));
  fs::remove(carpeta_ / nombre_tmp);

  // A link planted at the temporary name: the download never writes through it.
  const fs::path victima = tmp_.ruta() / "victima";
  std::ofstream(victima) << "intacta";
  fs::create_symlink(victima, carpeta_ / nombre_tmp);
  guion("");
  EXPECT_EQ(bajar(), std::unexpected("carpeta_modelo"));
  std::ifstream f(victima);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "intacta");
  EXPECT_FALSE(fs::exists(ruta()));
}

TEST_F(Modelo, DosDescargasALaVezHacenUnaSolaPeticion) {
  guion("");
  std::latch pidio(1);
  // The original closure is kept and called from the new one, so peticiones_ still counts.
  auto get = e_.get;
  e_.get = [&](auto url, const auto& op, const auto& empezar, const auto& recibir) {
    pidio.count_down();
    return get(url, op, empezar, recibir);
  };
  std::optional<skiro::resultado<json>> a, b;
  // Calls the downloader directly because bajar would append to eventos_ from two threads.
  std::thread ta([&] { a = voz::bajar_modelo(e_, [](const json&) {}); });
  // The second download starts only once the first is inside its request, so the two really
  // overlap.
  pidio.wait();
  std::thread tb([&] { b = voz::bajar_modelo(e_, [](const json&) {}); });
  ta.join();
  tb.join();
  EXPECT_EQ(*a, json(nullptr));
  EXPECT_EQ(*b, json(nullptr));
  // One request for two successes: the second caller is served by the first one's download. The
  // server's own count confirms it.
  EXPECT_EQ(peticiones_, 1);
  EXPECT_EQ(servidor().cuenta(), 1);
}

TEST_F(Modelo, FallosDelAvisoYDelTrabajo) {
  guion("");
  // A listener that throws must not spoil the download; the model still ends up in place.
  EXPECT_EQ(voz::bajar_modelo(e_, [](const json&) { throw std::runtime_error("sin oyentes"); }), json(nullptr));
  EXPECT_EQ(voz::modelo_estado(e_), json(true));
  fs::remove(ruta());

  // The job itself throws halfway: reported as an unfinished download, nothing left behind.
  auto get = e_.get;
  e_.get = [&](auto url, const auto& op, const auto& empezar, const auto& recibir) {
    int n = 0;
    return get(url, op, empezar, [&](std::span<const std::uint8_t> d) {
      // Nine chunks pass through and the tenth throws, so part of the body has already been
      // delivered.
      if (++n == 10) throw std::runtime_error("disco");
      return recibir(d);
    });
  };
  EXPECT_EQ(bajar(), std::unexpected("descarga_modelo"));
  sin_temporal();
  EXPECT_FALSE(fs::exists(ruta()));
}

TEST_F(Modelo, SinCarpetaDeDatosAmbosComandosFallan) {
  // An unknown data folder is an error even for the state query, unlike a missing file, which is
  // just false.
  e_.carpeta = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(voz::modelo_estado(e_), std::unexpected("carpeta_modelo"));
  EXPECT_EQ(bajar(), std::unexpected("carpeta_modelo"));
  EXPECT_EQ(peticiones_, 0);
}

TEST(ModeloProduccion, Constantes) {
  EXPECT_EQ(voz::tam_modelo, 59'707'625u);
  EXPECT_EQ(voz::nombre_modelo, "ggml-base-q5_1.bin");
  const auto e = voz::entorno_modelo_produccion();
  // The environment takes its URL from the build's profile, while the JSON below is read from the
  // source tree, so the production values are checked whichever profile was built.
  EXPECT_EQ(e.url, skiro::perfil::url_modelo);
  EXPECT_TRUE(e.url.starts_with("https://"));
  EXPECT_TRUE(e.url.ends_with("/ggml-base-q5_1.bin"));
  EXPECT_TRUE(std::regex_match(e.huella, std::regex("^[0-9a-f]{64}$")));
  EXPECT_EQ(e.inactividad, std::chrono::seconds(60));

  // The shipped profile names the published file of that size.
  std::ifstream f(SKIRO_RAIZ "/configuracion/perfiles/produccion.json");
  const auto prod = json::parse(f);
  const auto url = prod.at("urlModelo").get<std::string>();
  // Host and account are left open; the repository, branch and file name are fixed.
  EXPECT_TRUE(
      std::regex_match(url, std::regex(R"(^https://[^/]+/[^/]+/whisper\.cpp/resolve/main/ggml-base-q5_1\.bin$)")))
      << url;
  EXPECT_EQ(prod.at("huellaModelo"), "422f1ae452ade6f30a004d7e5c6a43195e4433bc370bf23fac9cc591f01a8898");
}

}  // namespace
