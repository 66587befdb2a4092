# Linux: the libraries of src/plataforma/linux/ and the build's Linux facts. Included by
# CMakeLists.txt once the system is chosen, before any other package is looked for.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(NOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL REQUIRED)

set(SKIRO_SISTEMA_VENTANA src/plataforma/linux/ventana.cpp)
set(SKIRO_SISTEMA_LIBRERIAS PkgConfig::GLIB PkgConfig::SECRET PkgConfig::NOTIFY PkgConfig::CURL OpenSSL::SSL)
set(SKIRO_SISTEMA_LIBRERIAS_VENTANA PkgConfig::WEBKIT)
# The program and its libraries find each other in their own folder.
set(SKIRO_SISTEMA_RUTA_PROPIA "$ORIGIN")
# How a patch is applied to the copied third-party source (run in that folder; the patch
# file comes last).
set(SKIRO_SISTEMA_PARCHEAR patch -p1 --forward --batch --quiet -i)
# The installation puts a link to the program in bin.
set(SKIRO_SISTEMA_ENLACE_EN_BIN ON)

# GModule's pkg-config flags export every symbol of whatever links it (about 2,400 of them), for
# GtkBuilder signal handlers found by name at run time. Nothing here looks itself up that way,
# and the speech modules link their library rather than the program: no export.
foreach(t IN ITEMS PkgConfig::WEBKIT PkgConfig::SECRET PkgConfig::NOTIFY)
  get_target_property(_opciones ${t} INTERFACE_LINK_OPTIONS)
  if(_opciones)
    list(REMOVE_ITEM _opciones "-Wl,--export-dynamic")
    set_target_properties(${t} PROPERTIES INTERFACE_LINK_OPTIONS "${_opciones}")
  endif()
endforeach()
