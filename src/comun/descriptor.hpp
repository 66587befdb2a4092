#pragma once
// One owner for a handle of the system (a file descriptor, a Windows HANDLE...).
#include <utility>

namespace skiro {

// Closes its handle when the value goes. `Rasgos` gives the handle's type (`tipo`), the
// value that holds nothing (`nulo`) and `static bool cerrar(tipo) noexcept`.
template <class Rasgos>
class Descriptor {
 public:
  using tipo = typename Rasgos::tipo;

  constexpr Descriptor() noexcept = default;
  explicit Descriptor(tipo h) noexcept : h_(h) {}
  Descriptor(Descriptor&& o) noexcept : h_(o.soltar()) {}
  Descriptor& operator=(Descriptor&& o) noexcept {
    if (this != &o) {
      (void)cerrar();
      h_ = o.soltar();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { (void)cerrar(); }

  tipo get() const noexcept { return h_; }
  bool valido() const noexcept { return h_ != Rasgos::nulo; }
  explicit operator bool() const noexcept { return valido(); }

  // Gives the handle up without closing it.
  tipo soltar() noexcept { return std::exchange(h_, Rasgos::nulo); }
  // Closes now. False only when the system reports a failed close; holding nothing is fine.
  bool cerrar() noexcept { return !valido() || Rasgos::cerrar(soltar()); }

 private:
  tipo h_ = Rasgos::nulo;
};

}  // namespace skiro
