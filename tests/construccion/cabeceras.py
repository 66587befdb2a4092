#!/usr/bin/env python3
"""Every platform fact lives in a system's folder: src/plataforma/<system>/ for the program,
tests/<system>/ for the tests. Any other C or C++ file may include only the standard library,
the project's own headers (generated ones included) and the named portable libraries, and
none of its strings may name a system's path, program or library file.

cabeceras.py <root>              checks the tree under <root>
cabeceras.py <root> <file>...    checks those files alone (paths relative to <root>)
"""
import os
import re
import sys

SISTEMAS = ("linux", "windows", "macos")
EXTENSIONES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".ipp", ".inl")

# The C++ standard library (C++23), with the C library in both spellings.
ESTANDAR = set(
    """algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex
    concepts condition_variable coroutine deque exception execution expected filesystem
    flat_map flat_set format forward_list fstream functional future generator initializer_list
    iomanip ios iosfwd iostream istream iterator latch limits list locale map mdspan memory
    memory_resource mutex new numbers numeric optional ostream print queue random ranges ratio
    regex scoped_allocator semaphore set shared_mutex source_location span spanstream sstream
    stack stacktrace stdexcept stdfloat stop_token streambuf string string_view strstream
    syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map
    unordered_set utility valarray variant vector version
    cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
    cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype""".split()
)
ESTANDAR |= {
    n + ".h"
    for n in """assert ctype errno fenv float inttypes limits locale math setjmp signal stdarg stddef
    stdint stdio stdlib string time uchar wchar wctype""".split()
}

# Portable libraries the program builds on, the same on every system.
BIBLIOTECAS = [r"nlohmann/[\w./-]+", r"openssl/\w+\.h", r"brotli/\w+\.h", r"sodium\.h", r"sodium/\w+\.h",
               r"whisper\.h", r"ggml(-[\w-]+)?\.h"]
# And those of the tests.
BIBLIOTECAS_PRUEBAS = BIBLIOTECAS + [r"gtest/[\w./-]+", r"gmock/[\w./-]+", r"benchmark/[\w./-]+"]

# Facts of a system inside a string: absolute paths of a Unix-like system, library and
# program file names, Windows paths, environment references and registry keys.
RAICES_UNIX = ("usr|bin|sbin|etc|proc|dev|sys|run|var|tmp|opt|lib|lib32|lib64|libx32|home|root|mnt|"
               "media|srv|boot|snap|nix|Applications|Library|System|Users|Volumes|private")
HECHOS = [
    ("a Unix path", re.compile(r"(?:^|[\s\"'=:;,(\[])/(?:" + RAICES_UNIX + r")(?:/|$)")),
    # A file name, not the last part of an address or a path ("https://x.example/setup.exe").
    ("a library file name", re.compile(r"(?:^|[^/\w.+-])[\w.+-]*\.(?:so|dll|dylib)(?:\.\d+)*(?=$|[\s\"':;,)])")),
    ("a program file name", re.compile(r"(?:^|[^/\w.+-])[\w.+-]*\.(?:exe|bat|cmd|msi|ps1|vbs|scr)(?=$|[\s\"':;,)])", re.I)),
    # A drive, or a network share (its backslashes as written in code, escaped or raw).
    ("a Windows path", re.compile(r"(?:^|[\s\"'=;(])(?:[A-Za-z]:[\\/]|\\\\(?:\\\\)?[^\\\s]+\\)")),
    ("a Windows environment reference", re.compile(r"%[A-Za-z_][A-Za-z0-9_]*%")),
    ("a registry key", re.compile(r"\bHKEY_[A-Z_]+|\bHK(?:LM|CU|CR)\\")),
    ("a framework bundle", re.compile(r"\.framework(?:/|$)")),
]

INCLUSION = re.compile(r"^[ \t]*#[ \t]*(include|include_next|import)\b[ \t]*(.*)$", re.M)
TIENE = re.compile(r"__has_include(?:_next)?\s*\(\s*([<\"][^>\"]*[>\"])\s*\)")


def limpiar(texto):
    """The code with comments blanked, and the contents of its string literals."""
    salida, cadenas = [], []
    i, n = 0, len(texto)
    while i < n:
        c = texto[i]
        if texto.startswith("//", i):
            j = texto.find("\n", i)
            j = n if j < 0 else j
            salida.append(" " * (j - i))
            i = j
        elif texto.startswith("/*", i):
            j = texto.find("*/", i + 2)
            j = n if j < 0 else j + 2
            salida.append(re.sub(r"[^\n]", " ", texto[i:j]))
            i = j
        elif c == "R" and i + 1 < n and texto[i + 1] == '"' and not (i and (texto[i - 1].isalnum() or texto[i - 1] == "_") and texto[i - 1] not in "uUL8"):
            m = re.match(r'R"([^()\\\s]{0,16})\(', texto[i:])
            if not m:
                salida.append(c)
                i += 1
                continue
            fin = ")" + m.group(1) + '"'
            j = texto.find(fin, i + m.end())
            j = n if j < 0 else j
            cadenas.append(texto[i + m.end():j])
            k = min(n, j + len(fin))
            salida.append(re.sub(r"[^\n]", " ", texto[i:k]))
            i = k
        elif c == "'" and i and texto[i - 1].isalnum():  # a digit separator: 1'000
            salida.append(c)
            i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and texto[j] != c and texto[j] != "\n":
                j += 2 if texto[j] == "\\" else 1
            if c == '"':
                cadenas.append(texto[i + 1:j])
            salida.append(texto[i:j + 1])
            i = j + 1
        else:
            salida.append(c)
            i += 1
    return "".join(salida), cadenas


def generados(raiz):
    """Headers the build writes (generado/<name>), as the CMake files name them."""
    nombres = set()
    for base, carpetas, archivos in os.walk(raiz):
        carpetas[:] = [d for d in carpetas if d not in ("node_modules", ".git") and not d.startswith("build")]
        for a in archivos:
            if a == "CMakeLists.txt" or a.endswith(".cmake"):
                with open(os.path.join(base, a), encoding="utf-8", errors="replace") as f:
                    nombres.update(re.findall(r"generado/([\w.-]+\.h(?:pp)?)\b", f.read()))
    return nombres


def de_un_sistema(ruta):
    partes = ruta.split("/")
    if partes[:2] == ["src", "plataforma"] and len(partes) > 3:
        return True
    return partes[0] == "tests" and len(partes) > 2 and partes[1] in SISTEMAS


def comprobar(raiz, ruta, nombres_generados):
    problemas = []
    with open(os.path.join(raiz, ruta), encoding="utf-8", errors="replace") as f:
        texto = f.read()
    codigo, cadenas = limpiar(texto)
    es_prueba = ruta.startswith("tests/")
    permitidas = [re.compile(p + r"$") for p in (BIBLIOTECAS_PRUEBAS if es_prueba else BIBLIOTECAS)]
    carpeta = os.path.dirname(ruta)

    def propia(nombre):
        """The project file a quoted include names, or None."""
        for base in (carpeta, "src", "configuracion", "."):
            candidata = os.path.normpath(os.path.join(base, nombre))
            if os.path.isfile(os.path.join(raiz, candidata)):
                return candidata.replace(os.sep, "/")
        return None

    def inclusion(destino, linea):
        if destino.startswith("<") and destino.endswith(">"):
            nombre = destino[1:-1].strip()
            if nombre in ESTANDAR or any(p.match(nombre) for p in permitidas):
                return
            problemas.append(f"{ruta}:{linea}: includes {destino}, neither the standard library nor a named portable library")
        elif destino.startswith('"') and destino.endswith('"'):
            nombre = destino[1:-1].strip()
            archivo = propia(nombre)
            if archivo is None and nombre in nombres_generados:
                return
            if archivo is None:
                problemas.append(f"{ruta}:{linea}: includes {destino}, which is no header of the project")
            elif de_un_sistema(archivo):
                problemas.append(f"{ruta}:{linea}: includes {destino}, a header of a system's own folder")
        else:
            problemas.append(f"{ruta}:{linea}: includes {destino or 'nothing'}, a computed include")

    # Includes are read from the code with comments blanked, strings kept as they are.
    for m in INCLUSION.finditer(codigo):
        linea = codigo.count("\n", 0, m.start()) + 1
        destino = m.group(2).strip()
        if m.group(1) != "include":
            # Searches the system's own include path, or a compiler's extension: never portable.
            problemas.append(f"{ruta}:{linea}: #{m.group(1)} {destino}")
            continue
        if destino.startswith('"'):
            destino = destino[: destino.find('"', 1) + 1]
        elif destino.startswith("<"):
            destino = destino[: destino.find(">") + 1]
        inclusion(destino, linea)
    for m in TIENE.finditer(codigo):
        inclusion(m.group(1), codigo.count("\n", 0, m.start()) + 1)
    for cadena in cadenas:
        for que, patron in HECHOS:
            if patron.search(cadena):
                problemas.append(f'{ruta}: names {que} in "{cadena}"')
    return problemas


def fuentes(raiz):
    # Build tools (tools/) run on the build machine, not in the program: they are not held to it.
    for cima in ("src", "configuracion", "tests", "bench"):
        for base, carpetas, archivos in os.walk(os.path.join(raiz, cima)):
            carpetas.sort()
            for a in sorted(archivos):
                ruta = os.path.relpath(os.path.join(base, a), raiz).replace(os.sep, "/")
                if a.endswith(EXTENSIONES) and not de_un_sistema(ruta):
                    yield ruta


def main():
    raiz = sys.argv[1]
    lista = [f for f in sys.argv[2:] if not de_un_sistema(f)] if len(sys.argv) > 2 else list(fuentes(raiz))
    nombres = generados(raiz)
    problemas = []
    for ruta in lista:
        problemas += comprobar(raiz, ruta, nombres)
    if problemas:
        print("System facts outside a system's folder (src/plataforma/<system>/, tests/<system>/):")
        print("\n".join(problemas))
        return 1
    print("cabeceras: ningún dato del sistema fuera de src/plataforma/<sistema>/ y tests/<sistema>/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
