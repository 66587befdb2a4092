#pragma once
// The Secret Service schema of the application's entries (attributes service
// and account).
#include <libsecret/secret.h>

namespace skiro::plataforma {

const SecretSchema *esquema_llavero();

} // namespace skiro::plataforma
