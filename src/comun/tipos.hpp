#pragma once
// Types every native module shares.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace skiro {

using json = nlohmann::json;

// The error word of a command ("usuario_no_valido"): short, lower case, no details.
using codigo_error = std::string;

template <class T>
using resultado = std::expected<T, codigo_error>;

}  // namespace skiro
