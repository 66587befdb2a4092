// Transcription against a scripted engine (order, parameters, freeing), and the command body.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <condition_variable>

#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "plataforma/rutas.hpp"
#include "tests/comun/llamadas.hpp"
#include "tests/voz/ayuda.hpp"
#include "tests/voz/wav_prueba.hpp"
#include "voz/comandos.hpp"
#include "voz/modelo.hpp"
#include "voz/transcripcion.hpp"

namespace voz = skiro::voz;
using skiro::json;
using namespace skiro::prueba;
using prueba_comun::Registro;

namespace {

// Stands in for the engine without loading any model. The script fields, set before the run,
// decide what each call gives back, while the overrides note what they were asked to do. The tests
// read that record once the transcription has returned.
struct MotorFalso : voz::Motor {
  // Script
  bool sin_ctx = false, sin_estado = false, lanza = false;
  int rc = 0;
  // One entry per segment. Only the pointers are kept, so the tests use literals, and an entry may
  // be nullptr to play a segment without text.
  std::vector<const char*> textos;
  const char* lang = "es";
  // Record (several transcriptions may run on it at once)
  std::mutex registro_m;
  // Holds the loading, state, run and freeing calls in the order they came. Reading segments and
  // language leaves no trace here, so the expected lists stay the same however many segments a
  // case has.
  std::vector<std::string> llamadas;
  std::string ruta;
  whisper_context_params pc{};
  whisper_full_params pf{};
  int n_muestras = 0;
  // Only the addresses of these two matter: cast to the library's opaque types, they are the
  // handles handed out. They can be passed back and compared, but never dereferenced as a real
  // context or state.
  int ctx_obj = 0, st_obj = 0;

  whisper_context* cargar(const char* r, whisper_context_params p) override {
    std::lock_guard g(registro_m);
    llamadas.push_back("cargar");
    ruta = r;
    pc = p;
    // The call is recorded before the scripted failure, so a load that returns null still shows up
    // as "cargar" in the expected list.
    return sin_ctx ? nullptr : reinterpret_cast<whisper_context*>(&ctx_obj);
  }
  whisper_state* crear_estado(whisper_context*) override {
    std::lock_guard g(registro_m);
    llamadas.push_back("estado");
    return sin_estado ? nullptr : reinterpret_cast<whisper_state*>(&st_obj);
  }
  whisper_full_params parametros_greedy() override { return whisper_full_default_params(WHISPER_SAMPLING_GREEDY); }
  int correr(whisper_context*, whisper_state*, whisper_full_params p, const float*, int n) override {
    std::lock_guard g(registro_m);
    llamadas.push_back("correr");
    pf = p;
    n_muestras = n;
    // Thrown with registro_m held. Unwinding releases the guard, so the freeing calls that must
    // follow can take the same mutex.
    if (lanza) throw std::out_of_range("token");
    return rc;
  }
  int segmentos(whisper_state*) override { return static_cast<int>(textos.size()); }
  const char* texto_segmento(whisper_state*, int i) override { return textos.at(static_cast<std::size_t>(i)); }
  // The number has no effect: nombre_idioma ignores its argument and returns lang.
  int idioma(whisper_state*) override { return 3; }
  const char* nombre_idioma(int) override { return lang; }
  void liberar_estado(whisper_state* s) override {
    // What is freed must be the very handle that crear_estado gave out, so freeing a null or the
    // context in its place fails the test.
    EXPECT_EQ(s, reinterpret_cast<whisper_state*>(&st_obj));
    std::lock_guard g(registro_m);
    llamadas.push_back("liberar_estado");
  }
  void liberar(whisper_context* c) override {
    EXPECT_EQ(c, reinterpret_cast<whisper_context*>(&ctx_obj));
    std::lock_guard g(registro_m);
    llamadas.push_back("liberar");
  }
};

// data() counts bytes and each sample takes two: the default 16000 samples make 32000 bytes, and
// the engine must then be told 16000, not 32000.
std::vector<std::uint8_t> wav_valido(std::size_t muestras = 16000) { return Wav().fmt().data(2 * muestras).listo(); }

// Gives each test its own folder, engine and environment. e_ holds a plain pointer to motor_ and a
// function that captures the fixture, so it must not be used after the fixture is gone. Tests
// change single fields of e_ to bring about one failure at a time.
class Transcribir : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta_ = tmp_.ruta() / "com.dorem.skiroNusta";
    fs::create_directories(carpeta_);
    // The model check reads the file: a link to the shared model-sized fixture is enough.
    const auto fijo = archivo_tamano_modelo();
    fs::create_symlink(fijo, carpeta_ / "ggml-base-q5_1.bin");
    e_.modelo.carpeta = [this] { return std::optional(carpeta_); };
    e_.modelo.huella = huella(fijo);
    e_.motor = &motor_;
  }
  // Hashes the file on the first call and returns that same digest afterwards, whatever path is
  // passed. This holds only while each caller passes the one shared fixture; a test with another
  // model file needs its own digest.
  static std::string huella(const fs::path& p) {
    static const std::string h = sha256_archivo(p);
    return h;
  }
  CarpetaTemporal tmp_;
  fs::path carpeta_;
  MotorFalso motor_;
  voz::EntornoTranscripcion e_;
};

// The sequence for every run that got a state, whether it ends well or fails: the state is freed
// before the context it was made from.
const std::vector<std::string> completo{"cargar", "estado", "correr", "liberar_estado", "liberar"};

TEST_F(Transcribir, ParametrosYOrdenDeLlamadas) {
  // Each segment is trimmed and then joined to the next with one space, so " a" and " b" give "a
  // b".
  motor_.textos = {" a", " b"};
  const auto r = voz::transcribir_wav(e_, wav_valido());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->dump(), R"({"lang":"es","text":"a b"})");
  EXPECT_EQ(motor_.llamadas, completo);
  EXPECT_EQ(motor_.ruta, (carpeta_ / "ggml-base-q5_1.bin").string());
  EXPECT_EQ(motor_.n_muestras, 16000);

  // Compared with literals rather than with the library's defaults, so a default that changes in
  // the library cannot slip through unnoticed. The last figure is 128 MiB.
  const auto& c = motor_.pc;
  EXPECT_FALSE(c.use_gpu);
  EXPECT_FALSE(c.flash_attn);
  EXPECT_EQ(c.gpu_device, 0);
  EXPECT_FALSE(c.dtw_token_timestamps);
  EXPECT_EQ(c.dtw_aheads_preset, WHISPER_AHEADS_NONE);
  EXPECT_EQ(c.dtw_n_top, -1);
  EXPECT_EQ(c.dtw_aheads.n_heads, 0u);
  EXPECT_EQ(c.dtw_aheads.heads, nullptr);
  EXPECT_EQ(c.dtw_mem_size, 134'217'728u);

  // Greedy defaults with exactly these changes.
  auto esperado = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  // These fields are compared with what the linked library itself returns, because a default such
  // as n_threads depends on the machine the test runs on.
  const auto& p = motor_.pf;
  EXPECT_EQ(p.strategy, WHISPER_SAMPLING_GREEDY);
  EXPECT_EQ(p.greedy.best_of, 1);
  // A null language makes whisper detect it. detect_language must stay at its default all the
  // same, since turning it on makes the library stop after detection without transcribing.
  EXPECT_EQ(p.language, nullptr);
  EXPECT_FALSE(p.print_special);
  EXPECT_FALSE(p.print_progress);
  EXPECT_FALSE(p.print_realtime);
  EXPECT_FALSE(p.print_timestamps);
  EXPECT_EQ(p.n_threads, esperado.n_threads);
  EXPECT_EQ(p.translate, esperado.translate);
  EXPECT_EQ(p.no_timestamps, esperado.no_timestamps);
  EXPECT_EQ(p.detect_language, esperado.detect_language);
  EXPECT_EQ(p.temperature_inc, esperado.temperature_inc);
  EXPECT_EQ(p.suppress_blank, esperado.suppress_blank);
}

TEST_F(Transcribir, TablaDeResultados) {
  struct Caso {
    const char* nombre;
    std::function<void(MotorFalso&)> guion;
    std::string respuesta;  // the JSON, or the error word
    std::vector<std::string> llamadas;
  };
  // With a context but no state there is nothing to run and only the context to free.
  const std::vector<std::string> sin_estado{"cargar", "estado", "liberar"};
  const Caso casos[] = {
      {"ctx nulo", [](auto& m) { m.sin_ctx = true; }, "modelo", {"cargar"}},
      {"estado nulo", [](auto& m) { m.sin_estado = true; }, "modelo", sin_estado},
      {"rc -1", [](auto& m) { m.rc = -1; }, "transcripcion", completo},
      {"segmento nulo",
       [](auto& m) {
         // One null segment fails the whole transcription even though the one before it was good,
         // and both handles are still freed.
         m.textos = {" a", nullptr};
       },
       "transcripcion", completo},
      // A bad sequence costs a U+FFFD, never the note: each maximal ill-formed part is one.
      {"segmento no UTF-8", [](auto& m) { m.textos = {" a\xff b"}; }, "{\"lang\":\"es\",\"text\":\"a\uFFFD b\"}",
       completo},
      {"surrogado en UTF-8", [](auto& m) { m.textos = {"\xed\xa0\x80"}; },
       "{\"lang\":\"es\",\"text\":\"\uFFFD\uFFFD\uFFFD\"}", completo},
      {"carácter partido entre segmentos",
       [](auto& m) {
         // C3 B1 is "ñ" cut in two. Each segment is repaired on its own before joining, so the
         // halves become two U+FFFD with a space between them and never meet again.
         m.textos = {" ni\xc3", "\xb1o"};
       },
       "{\"lang\":\"es\",\"text\":\"ni\uFFFD \uFFFDo\"}", completo},
      {"secuencia cortada al final", [](auto& m) { m.textos = {" ya\xe2\x82"}; },
       "{\"lang\":\"es\",\"text\":\"ya\uFFFD\"}", completo},
      // A lead byte whose payload bits spell a tab or a line end is still a broken
      // character, not white space.
      {"byte roto al final",
       [](auto& m) {
         // C9 carries the payload bits 9, a tab; ED and CD both carry 13, a carriage return.
         // Trimming that decoded them without checking for the missing continuation bytes would
         // drop them. The real space after CD does go.
         m.textos = {" si\xc9", " no\xed", "\xcd "};
       },
       "{\"lang\":\"es\",\"text\":\"si\uFFFD no\uFFFD \uFFFD\"}", completo},
      {"el motor lanza", [](auto& m) { m.lanza = true; }, "transcripcion", completo},
      {"idioma nulo",
       [](auto& m) {
         m.lang = nullptr;
         m.textos = {" x"};
       },
       R"({"lang":"und","text":"x"})", completo},
      {"tres segmentos",
       [](auto& m) {
         // The middle segment trims to nothing but still takes part in the join: "a", "" and "b"
         // give two spaces in a row.
         m.textos = {" a", " ", " b"};
       },
       R"({"lang":"es","text":"a  b"})", completo},
      {"sin segmentos", [](auto&) {}, R"({"lang":"es","text":""})", completo},
      {"espacios Unicode", [](auto& m) { m.textos = {"\u3000hola\u00a0"}; }, R"({"lang":"es","text":"hola"})",
       completo},
      {"espacios raros dentro se quedan",
       [](auto& m) {
         // Trimming covers Unicode white space at both ends of each segment, U+0085 and U+1680
         // included, while the U+2003 between two letters is kept as it is.
         m.textos = {"\t\u2028a\u2003b\u205f\n", "\u0085c\u1680"};
       },
       "{\"lang\":\"es\",\"text\":\"a\u2003b c\"}", completo},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new engine for each case, so neither the script nor the recorded calls carry over. It
    // lives for one turn of the loop, and e_.motor must not be used after that.
    MotorFalso m;
    c.guion(m);
    e_.motor = &m;
    const auto r = voz::transcribir_wav(e_, wav_valido());
    EXPECT_EQ(r ? r->dump() : r.error(), c.respuesta);
    EXPECT_EQ(m.llamadas, c.llamadas);
  }
}

TEST_F(Transcribir, ElOrdenDeLosErrores) {
  const std::vector<std::uint8_t> json_cuerpo{'{', '}'};
  // The WAV comes first, even without a model or a data folder.
  fs::remove(carpeta_ / "ggml-base-q5_1.bin");
  EXPECT_EQ(voz::transcribir_wav(e_, json_cuerpo), std::unexpected("audio_invalido"));
  // A missing model file gives the same word as a wrong digest.
  EXPECT_EQ(voz::transcribir_wav(e_, wav_valido()), std::unexpected("huella_modelo"));
  e_.modelo.carpeta = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(voz::transcribir_wav(e_, json_cuerpo), std::unexpected("audio_invalido"));
  EXPECT_EQ(voz::transcribir_wav(e_, wav_valido()), std::unexpected("carpeta_modelo"));
  EXPECT_TRUE(motor_.llamadas.empty());
}

TEST_F(Transcribir, UnaRutaQueNoEsUtf8EsRutaModelo) {
  // The byte FF never occurs in UTF-8, yet Linux accepts it in a file name, so the folder really
  // exists. The link leads to the same file as the fixture's, which keeps the digest right and
  // leaves the path as the only thing wrong.
  const fs::path base = tmp_.ruta() / "datos-\xff";
  fs::create_directories(base / "com.dorem.skiroNusta");
  fs::create_symlink(archivo_tamano_modelo(), base / "com.dorem.skiroNusta" / "ggml-base-q5_1.bin");
  setenv("XDG_DATA_HOME", base.c_str(), 1);
  e_.modelo.carpeta = [] { return skiro::plataforma::carpeta_aplicacion(); };
  EXPECT_EQ(voz::transcribir_wav(e_, wav_valido()), std::unexpected("ruta_modelo"));
  EXPECT_TRUE(motor_.llamadas.empty());
}

// An engine whose runs wait until they are let go.
struct Lento : MotorFalso {
  // Guards the counters and soltar below. cv serves both sides: the test waits on it for runs to
  // enter, and the runs wait on it to be let go.
  std::mutex m;
  std::condition_variable cv;
  int dentro = 0, maximo = 0;
  bool soltar = false;
  int correr(whisper_context*, whisper_state*, whisper_full_params, const float*, int) override {
    std::unique_lock l(m);
    // The peak is taken on entry, under the lock, so even a brief third run would be caught.
    // Waiting on cv gives up the lock, which is what lets another run come in meanwhile.
    maximo = std::max(maximo, ++dentro);
    cv.notify_all();
    cv.wait(l, [&] { return soltar; });
    --dentro;
    return 0;
  }
  void liberar_estado(whisper_state*) override {}
  void liberar(whisper_context*) override {}
};

TEST_F(Transcribir, AlMismoTiempoComoMucho2YElRestoEspera) {
  Lento lento;
  e_.motor = &lento;
  std::vector<std::thread> hilos;
  // Sized beforehand so that each thread writes only its own element and needs no lock. The
  // placeholder fails the last comparison if a thread leaves no answer.
  std::vector<skiro::resultado<json>> r(5, std::unexpected("sin respuesta"));
  for (std::size_t i = 0; i < r.size(); ++i)
    hilos.emplace_back([&, i] { r[i] = voz::transcribir_wav(e_, wav_valido()); });
  {
    std::unique_lock l(lento.m);
    ASSERT_TRUE(lento.cv.wait_for(l, std::chrono::seconds(20), [&] { return lento.dentro == 2; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a third to get in, if it could
  {
    std::lock_guard l(lento.m);
    EXPECT_EQ(lento.dentro, 2);
    // Stays true from here on, so the three transcriptions still waiting pass straight through the
    // engine when their turn comes. The peak checked after the joins covers them too.
    lento.soltar = true;
  }
  lento.cv.notify_all();
  for (auto& h : hilos) h.join();
  EXPECT_EQ(lento.maximo, 2);
  for (const auto& x : r) EXPECT_EQ(x, json({{"lang", "es"}, {"text", ""}}));
}

// While two transcriptions run, a body that is no accepted WAV is refused at once, not
// after them.
TEST_F(Transcribir, UnCuerpoInvalidoNoEsperaDetrasDeLasQueCorren) {
  Lento lento;
  e_.motor = &lento;
  skiro::shell::TablaComandos t;
  // The commands get their model and environment from these functions, which puts the slow engine
  // behind the same path a real call takes.
  voz::agregar_comandos(
      t, [this] { return e_.modelo; }, [this] { return e_; });
  Registro registro;
  std::mutex m;
  std::condition_variable cv;
  int correctas = 0;
  {
    // Declared in an inner block so that it ends before the mutex, the condition variable and the
    // counter, which the callbacks refer to.
    prueba_comun::ServiciosPrueba s{4, 16};
    for (int i = 0; i < 2; ++i) {
      auto l = skiro::shell::Llamada{"tolvek_transcribir",
                                     wav_valido(),
                                     skiro::shell::Respuesta([&](int estado, std::string) {
                                       std::lock_guard g(m);
                                       if (estado == 200) ++correctas;
                                       cv.notify_all();
                                     }),
                                     {}};
      ASSERT_TRUE(t.manejar(l, s, skiro::shell::Modo::ordinario));
    }
    {
      std::unique_lock l(lento.m);
      // Both runs must be inside the engine before the bad bodies are sent; otherwise a quick
      // refusal would prove nothing about waiting behind them.
      ASSERT_TRUE(lento.cv.wait_for(l, std::chrono::seconds(20), [&] { return lento.dentro == 2; }));
    }
    // A JSON payload, a header cut after four bytes, and a well-formed WAV of 3198 bytes, that is
    // 1599 samples, which is too short.
    const std::vector<skiro::shell::Carga> malos = {json{{"wav", "x"}}, prueba_comun::bytes("RIFF"),
                                                    Wav().fmt().data(3198).listo()};
    for (std::size_t i = 0; i < malos.size(); ++i) {
      SCOPED_TRACE(i);
      auto l = registro.llamada("tolvek_transcribir", malos[i]);
      // (No ASSERT while the engine holds two pool threads: they must be let go below.)
      EXPECT_TRUE(t.manejar(l, s, skiro::shell::Modo::ordinario));
      // Checked without any wait, so the refusal has to be sent before manejar returns.
      EXPECT_EQ(registro.envios.size(), i + 1) << "answered only after the running ones";
      if (!registro.envios.empty()) {
        EXPECT_EQ(registro.envios.back(), (std::pair<int, std::string>{400, "\"audio_invalido\""}));
      }
    }
    {
      std::lock_guard l(lento.m);
      lento.soltar = true;
    }
    lento.cv.notify_all();
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return correctas == 2; }));
  }
  EXPECT_EQ(registro.envios.size(), 3u);
}

TEST(ComandosVoz, ValoresDeProduccion) {
  skiro::shell::TablaComandos t;
  skiro::voz::agregar_comandos(t);
  using prueba_comun::correr;
  CarpetaTemporal tmp;
  // An empty data folder: it can be found but holds no model, so the state is false and not an
  // error.
  setenv("XDG_DATA_HOME", tmp.ruta().c_str(), 1);
  EXPECT_EQ(correr(t, "tolvek_modelo_estado"), json(false));
  EXPECT_EQ(correr(t, "tolvek_modelo_estado", prueba_comun::bytes("x")), json(false));  // any payload
  EXPECT_EQ(correr(t, "tolvek_transcribir", wav_valido()), std::unexpected("huella_modelo"));
  EXPECT_EQ(correr(t, "tolvek_transcribir", std::vector<std::uint8_t>{'n', 'u', 'l', 'l'}),
            std::unexpected("audio_invalido"));
  // A JSON payload reaches the body as no bytes at all.
  EXPECT_EQ(correr(t, "tolvek_transcribir", json{{"wav", "x"}}), std::unexpected("audio_invalido"));

  // Both have to go, because the data folder falls back to HOME when XDG_DATA_HOME is unset. The
  // change lasts for the rest of the process, so a later test that needs either must set it
  // itself.
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(correr(t, "tolvek_modelo_estado"), std::unexpected("carpeta_modelo"));
  EXPECT_EQ(correr(t, "tolvek_modelo_bajar"), std::unexpected("carpeta_modelo"));
  EXPECT_EQ(correr(t, "tolvek_transcribir", wav_valido()), std::unexpected("carpeta_modelo"));
}

// A file proven once is not read again while it stays the same file with the same bytes;
// any change of identity (content rewritten, times set back, replaced by another file)
// and any other digest asked for makes it read and hashed anew.
TEST(VeredictoModelo, SoloUnArchivoCambiadoSeVuelveAHashear) {
  CarpetaTemporal tmp;
  const auto ruta = tmp.ruta() / "modelo.bin";
  const auto crear = [](const std::filesystem::path& p) {
    std::ofstream(p, std::ios::binary).put('m');
    std::filesystem::resize_file(p, voz::tam_modelo);  // sparse: the size is what counts here
  };
  crear(ruta);
  int lecturas = 0;
  std::string da = "huella-buena";
  const voz::Veredictos::Hashear hashear = [&](skiro::plataforma::Archivo&) -> std::optional<std::string> {
    ++lecturas;
    return da;
  };
  voz::Veredictos v;
  // Changes one byte while keeping the inode, the size and the modification time. utimensat cannot
  // set back the change time, so that is the only sign left that the file was written.
  const auto escribir_en_el_sitio = [&] {
    struct stat antes {};
    ::stat(ruta.c_str(), &antes);
    std::fstream f(ruta, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('x');
    f.close();
    const timespec tiempos[2] = {antes.st_atim, antes.st_mtim};  // the old times put back
    ::utimensat(AT_FDCWD, ruta.c_str(), tiempos, 0);
  };
  struct Paso {
    const char* nombre;
    std::function<void()> antes;
    std::string huella;
    bool valido;
    int lecturas;
  };
  // The steps build on one another and lecturas is a running total. Asking for "otra" costs a
  // second read but does not displace the proven digest, so the next step stays at 2. A mismatch
  // is not kept, hence 5 and then 6. The last step asks for the very digest the hasher would give,
  // so only the size can make it false.
  const std::vector<Paso> pasos = {
      {"primera vez", [] {}, "huella-buena", true, 1},
      {"sin cambios", [] {}, "huella-buena", true, 1},
      {"otra huella pedida", [] {}, "otra", false, 2},
      {"la de antes sigue probada", [] {}, "huella-buena", true, 2},
      {"reescrito con las fechas de antes", escribir_en_el_sitio, "huella-buena", true, 3},
      {"reemplazado por otro archivo",
       [&] {
         // Built beside the old file and renamed over it: same path and size, different inode.
         crear(tmp.ruta() / "nuevo.bin");
         std::filesystem::rename(tmp.ruta() / "nuevo.bin", ruta);
       },
       "huella-buena", true, 4},
      {"sin cambios tras reemplazo", [] {}, "huella-buena", true, 4},
      {"contenido malo no se recuerda",
       [&] {
         escribir_en_el_sitio();
         da = "mala";
       },
       "huella-buena", false, 5},
      {"y se vuelve a leer", [] {}, "huella-buena", false, 6},
      {"tamaño distinto ni se lee", [&] { std::filesystem::resize_file(ruta, 10); }, "mala", false, 6},
  };
  for (const auto& p : pasos) {
    SCOPED_TRACE(p.nombre);
    p.antes();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // distinct change times
    EXPECT_EQ(v.valido(ruta, p.huella, hashear), p.valido);
    EXPECT_EQ(lecturas, p.lecturas);
  }
}

}  // namespace
