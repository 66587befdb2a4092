#pragma once
// The descriptor number behind a file handle: the portable handle type is wider than a
// descriptor, and every value it holds here came from one.
#include "plataforma/archivos.hpp"

namespace skiro::plataforma {

inline int descriptor(const ManejadorArchivo& m) { return static_cast<int>(m.get()); }

}  // namespace skiro::plataforma
