#include "voz/transcripcion.hpp"

#include <cstring>
#include <functional>
#include <memory>
#include <semaphore>

#include "comun/utf8.hpp"
#include "plataforma/sistema.hpp"
#include "voz/modulos_cpu.hpp"
#include "voz/wav.hpp"

namespace skiro::voz {
namespace {

class MotorWhisper final : public Motor {
 public:
  explicit MotorWhisper(std::function<std::optional<std::filesystem::path>()> carpeta_modulos)
      : carpeta_modulos_(std::move(carpeta_modulos)) {}

  whisper_context* cargar(const char* ruta, whisper_context_params p) override {
    // The library reports every model and module load on stderr; the program keeps no log.
    static const bool silenciada = [] {
      whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
      return true;
    }();
    (void)silenciada;
    // Without a CPU module that this processor runs the library has nothing to compute with.
    const auto carpeta = carpeta_modulos_();
    if (!carpeta || !cargar_modulo_cpu(*carpeta)) return nullptr;
    return whisper_init_from_file_with_params_no_state(ruta, p);
  }
  whisper_state* crear_estado(whisper_context* ctx) override { return whisper_init_state(ctx); }
  whisper_full_params parametros_greedy() override { return whisper_full_default_params(WHISPER_SAMPLING_GREEDY); }
  int correr(whisper_context* ctx, whisper_state* st, whisper_full_params p, const float* m, int n) override {
    return whisper_full_with_state(ctx, st, p, m, n);
  }
  int segmentos(whisper_state* st) override { return whisper_full_n_segments_from_state(st); }
  const char* texto_segmento(whisper_state* st, int i) override {
    return whisper_full_get_segment_text_from_state(st, i);
  }
  int idioma(whisper_state* st) override { return whisper_full_lang_id_from_state(st); }
  const char* nombre_idioma(int id) override { return whisper_lang_str(id); }
  void liberar_estado(whisper_state* st) override { whisper_free_state(st); }
  void liberar(whisper_context* ctx) override { whisper_free(ctx); }

 private:
  std::function<std::optional<std::filesystem::path>()> carpeta_modulos_;
};

// Decodes one code point; 0 bytes when the sequence is not valid UTF-8.
std::size_t decodificar(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool es_espacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whisper's allocations are the bulk of a transcription's memory: bound how many run at once.
std::counting_semaphore<2>& turnos() {
  static std::counting_semaphore<2> s(2);
  return s;
}

}  // namespace

Motor& motor_whisper() {
  // The program's own folder (its file's, links resolved) and nowhere else.
  static MotorWhisper m([]() -> std::optional<std::filesystem::path> {
    const auto exe = plataforma::ruta_ejecutable();
    if (!exe || !exe->is_absolute()) return std::nullopt;
    return exe->parent_path();
  });
  return m;
}

std::unique_ptr<Motor> motor_whisper_en(std::filesystem::path carpeta_modulos) {
  return std::make_unique<MotorWhisper>([c = std::move(carpeta_modulos)] { return std::optional(c); });
}

EntornoTranscripcion entorno_transcripcion_produccion() { return {entorno_modelo_produccion(), &motor_whisper()}; }

std::string_view recortar_espacios(std::string_view s) {
  // Leading: walk forward over white space.
  std::size_t i = 0;
  char32_t cp;
  while (i < s.size()) {
    const auto n = decodificar(s, i, cp);
    if (n == 0 || !es_espacio(cp)) break;
    i += n;
  }
  s.remove_prefix(i);
  // Trailing: find the end of the last code point that is not white space.
  std::size_t fin = 0;
  for (std::size_t k = 0; k < s.size();) {
    const auto n = decodificar(s, k, cp);
    // A byte that starts no valid sequence is kept (it becomes U+FFFD later), whatever its
    // half-decoded value looks like.
    k += n == 0 ? 1 : n;
    if (n == 0 || !es_espacio(cp)) fin = k;
  }
  return s.substr(0, fin);
}

whisper_full_params parametros_transcripcion(Motor& motor) { return ajustar_transcripcion(motor.parametros_greedy()); }

resultado<json> transcribir(const EntornoTranscripcion& e, std::span<const float> muestras) {
  auto ruta = ruta_modelo(e.modelo);
  if (!ruta) return std::unexpected(ruta.error());
  if (!modelo_valido(*ruta, e.modelo.huella)) return std::unexpected("huella_modelo");
  const std::string& texto_ruta = ruta->native();
  if (!utf8::valido(texto_ruta)) return std::unexpected("ruta_modelo");
  if (texto_ruta.find('\0') != std::string::npos) return std::unexpected("modelo");

  Motor& motor = *e.motor;
  try {
    const auto liberar_ctx = [&](whisper_context* c) { motor.liberar(c); };
    std::unique_ptr<whisper_context, decltype(liberar_ctx)> ctx(motor.cargar(texto_ruta.c_str(), parametros_contexto()),
                                                                liberar_ctx);
    if (!ctx) return std::unexpected("modelo");
    const auto liberar_st = [&](whisper_state* s) { motor.liberar_estado(s); };
    std::unique_ptr<whisper_state, decltype(liberar_st)> st(motor.crear_estado(ctx.get()), liberar_st);
    if (!st) return std::unexpected("modelo");

    if (motor.correr(ctx.get(), st.get(), parametros_transcripcion(motor), muestras.data(),
                     static_cast<int>(muestras.size())) != 0)
      return std::unexpected("transcripcion");

    std::string texto;
    const int n = motor.segmentos(st.get());
    for (int i = 0; i < n; ++i) {
      const char* s = motor.texto_segmento(st.get(), i);
      if (s == nullptr) return std::unexpected("transcripcion");
      if (!texto.empty()) texto += ' ';
      texto += recortar_espacios(s);
    }
    // The library may cut a character between tokens; one bad sequence costs a U+FFFD,
    // not the whole note.
    texto = utf8::con_reemplazo(texto);
    const char* lang = motor.nombre_idioma(motor.idioma(st.get()));
    return json{{"lang", lang != nullptr ? lang : "und"}, {"text", std::move(texto)}};
  } catch (...) {
    // Something escaped the library; the guards above have freed state and context.
    return std::unexpected("transcripcion");
  }
}

resultado<json> transcribir_datos(const EntornoTranscripcion& e, std::span<const std::uint8_t> datos) {
  try {
    turnos().acquire();
    struct Turno {
      ~Turno() { turnos().release(); }
    } turno;
    const auto muestras = muestras_pcm16(datos);
    return transcribir(e, muestras);
  } catch (...) {
    return std::unexpected("transcripcion");
  }
}

resultado<json> transcribir_wav(const EntornoTranscripcion& e, std::span<const std::uint8_t> wav) {
  auto datos = datos_wav(wav);
  if (!datos) return std::unexpected(datos.error());
  return transcribir_datos(e, *datos);
}

}  // namespace skiro::voz
