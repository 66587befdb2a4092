// Speech figures for `make bench`: real-time factor of a 10-second note on a model of the base
// model's dimensions (q5_1, generated) on 1, 2 and 4 threads, and the model check on 59.7 MB.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ayuda.hpp"
#include "voz/modelo.hpp"
#include "voz/modulos_cpu.hpp"
#include "voz/transcripcion.hpp"
#include "wav_prueba.hpp"

namespace voz = skiro::voz;
using namespace skiro::prueba;
using reloj = std::chrono::steady_clock;

namespace {

// Takes its own copy, so sorting leaves the caller's order alone. The vector must not be empty:
// three values pick index 1, five pick index 2, and an even count would give the upper of the two
// middle values.
double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double segundos(reloj::time_point t0) { return std::chrono::duration<double>(reloj::now() - t0).count(); }

}  // namespace

int main() {
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  if (!voz::cargar_modulo_cpu(SKIRO_DIR_MODULOS)) return 1;
  const fs::path modelo = fs::path(SKIRO_DIR_PRUEBAS) / "modelo-base-q5_1.bin";
  if (!fs::exists(modelo)) {
    // Generated only when no file of that name exists. A later run reuses the file without looking
    // at its contents, so delete it after changing the generator or its options.
    const std::string orden = std::string("python3 '") + SKIRO_GENERADOR + "' '" + modelo.string() +
                              "' --dims base --q5_1 --tam " + std::to_string(voz::tam_modelo);
    if (std::system(orden.c_str()) != 0) return 1;
  }

  // 10 s of a voiced-like signal.
  std::vector<float> clip(160'000);
  // The peak stays within 0.3 + 0.05 = 0.35, so the 16-bit conversion further down reaches at most
  // about 11468 and cannot overflow.
  for (std::size_t i = 0; i < clip.size(); ++i)
    clip[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f) + 0.05f * std::sin(static_cast<float>(i) * 1.3f);

  // The context is created without a state, so every run below can make a fresh one and inherit
  // nothing from the run before, while the model is loaded once.
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(modelo.c_str(), voz::parametros_contexto());
  if (!ctx) return 1;
  std::printf("voz: 10 s clip, generated model of base dimensions (q5_1), median of 3 runs\n");
  for (int hilos : {1, 2, 4}) {
    std::vector<double> t, cpu;
    for (int i = 0; i < 3; ++i) {
      // The CPU clock starts before the state is created and the wall clock after it, so only the
      // CPU figure includes that set-up. CPU time also adds up all threads, so it can exceed wall
      // time.
      const std::clock_t c0 = std::clock();
      whisper_state* st = whisper_init_state(ctx);
      auto p = voz::parametros_transcripcion(voz::motor_whisper());
      p.n_threads = hilos;
      const auto t0 = reloj::now();
      if (whisper_full_with_state(ctx, st, p, clip.data(), static_cast<int>(clip.size())) != 0) return 1;
      t.push_back(segundos(t0));
      cpu.push_back(static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
      // Printed for the first run only, and after both timings are stored, so collecting the text
      // does not count in the figures.
      if (i == 0 && hilos == 1) {
        std::string texto;
        for (int k = 0; k < whisper_full_n_segments_from_state(st); ++k)
          texto += whisper_full_get_segment_text_from_state(st, k);
        std::printf("  output: lang %s, %d segment(s): \"%s\"\n", whisper_lang_str(whisper_full_lang_id_from_state(st)),
                    whisper_full_n_segments_from_state(st), texto.c_str());
      }
      whisper_free_state(st);
    }
    // CPU time is the figure that survives a busy machine; wall time is what the user waits.
    std::printf("  whisper_full, %d thread(s): %.3f s wall (real-time factor %.3f), %.3f s CPU\n", hilos, mediana(t),
                mediana(t) / 10.0, mediana(cpu));
  }
  // Freed here because the runs below load the model themselves, and a second copy would otherwise
  // stay in memory during them.
  whisper_free(ctx);

  // The whole command body as the page calls it: WAV check, model check, load, run, free.
  CarpetaTemporal tmp;
  const fs::path carpeta = tmp.ruta() / "com.dorem.skiroNusta";
  fs::create_directories(carpeta);
  // A link gives the generated model the expected file name without copying its 59.7 MB.
  fs::create_symlink(modelo, carpeta / "ggml-base-q5_1.bin");
  voz::EntornoTranscripcion e{voz::entorno_modelo_produccion(), &voz::motor_whisper()};
  e.modelo.carpeta = [&] { return std::optional(carpeta); };
  // The check compares against this digest, so it has to be that of the generated file. Computing
  // it here keeps the extra hashing out of the timed loops.
  e.modelo.huella = sha256_archivo(modelo);
  std::vector<std::int16_t> pcm(clip.size());
  for (std::size_t i = 0; i < clip.size(); ++i) pcm[i] = static_cast<std::int16_t>(std::lround(clip[i] * 32767.0f));
  const auto wav = Wav().fmt().muestras(pcm).listo();
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = reloj::now();
    if (!voz::transcribir_wav(e, wav)) return 1;
    t.push_back(segundos(t0));
  }
  std::printf("  tolvek_transcribir body (default threads): %.3f s\n", mediana(t));

  std::vector<double> estado;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = reloj::now();
    // Any reply other than true ends the benchmark, so a failed check that returns early is never
    // reported as a fast one.
    if (voz::modelo_estado(e.modelo) != skiro::json(true)) return 1;
    estado.push_back(segundos(t0));
  }
  std::printf("  tolvek_modelo_estado on 59,707,625 bytes: %.3f s (median of 5)\n", mediana(estado));
  return 0;
}
