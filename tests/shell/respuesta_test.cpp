/*
 * Runs Respuesta against a recording sender and checks which status and body come out. A result
 * leaves as 200 with compact JSON, an error as 400 with its text as a JSON string, and a reply
 * dropped unanswered as one 500.
 */
#include "shell/ipc.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using skiro::json;
using skiro::shell::Respuesta;

// The returned sender captures this, so a Registro must stay in place and outlive its use.
struct Registro {
  std::vector<std::pair<int, std::string>> envios;
  Respuesta::Enviar enviar() {
    return [this](int estado, std::string cuerpo) { envios.emplace_back(estado, std::move(cuerpo)); };
  }
};

TEST(Respuesta, ResultadosYErroresComoJson) {
  Registro r;
  Respuesta(r.enviar()).responder(json(nullptr));
  Respuesta(r.enviar()).responder(std::unexpected<std::string>("usuario_no_valido"));
  Respuesta(r.enviar()).ok(json{{"text", "hola"}, {"lang", "es"}});
  ASSERT_EQ(r.envios.size(), 3u);
  EXPECT_EQ(r.envios[0], (std::pair<int, std::string>{200, "null"}));
  EXPECT_EQ(r.envios[1], (std::pair<int, std::string>{400, "\"usuario_no_valido\""}));
  // Keys in name order, compact.
  EXPECT_EQ(r.envios[2], (std::pair<int, std::string>{200, R"({"lang":"es","text":"hola"})"}));
}

TEST(Respuesta, SinResponderRechazaUnaSolaVez) {
  Registro r;
  {
    // The inner block runs both destructors before the assertions: b goes first and sends the 500,
    // then the emptied a must add nothing.
    Respuesta a(r.enviar(), "tolvek_transcribir");
    Respuesta b(std::move(a));  // the moved-from one must not answer
  }
  ASSERT_EQ(r.envios.size(), 1u);
  EXPECT_EQ(r.envios[0].first, 500);
  EXPECT_NE(r.envios[0].second.find("tolvek_transcribir"), std::string::npos);
}

TEST(Respuesta, RespondeDesdeOtroHilo) {
  Registro r;
  Respuesta a(r.enviar());
  // Joining before envios is read is what makes the unlocked vector usable from two threads.
  std::thread([&] { a.ok(true); }).join();
  EXPECT_TRUE(a.respondida());
  ASSERT_EQ(r.envios.size(), 1u);
  EXPECT_EQ(r.envios[0].second, "true");
}

}  // namespace
