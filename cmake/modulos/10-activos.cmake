# The embedded page: a host tool packs the Vite output (and, in test builds, the fixture
# pages under /prueba) into a generated C++ table that goes into the native library.
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(empaquetar_web "${CMAKE_SOURCE_DIR}/tools/empaquetar_web/empaquetar_web.cpp")
target_compile_options(empaquetar_web PRIVATE ${SKIRO_ADVERTENCIAS})
target_link_libraries(empaquetar_web PRIVATE skiro_comun PkgConfig::BROTLI PkgConfig::PIXBUF)

set(SKIRO_ACTIVOS_CPP "${CMAKE_BINARY_DIR}/generado/activos.cpp")
set(SKIRO_ACTIVOS_ARGS --dist "${SKIRO_DIST}" --icono "${CMAKE_SOURCE_DIR}/icons/32x32.png" --salida "${SKIRO_ACTIVOS_CPP}")
set(SKIRO_ACTIVOS_DEPS "${SKIRO_DIST}/index.html" "${CMAKE_SOURCE_DIR}/icons/32x32.png")
if(SKIRO_PRUEBAS AND EXISTS "${CMAKE_SOURCE_DIR}/tests/plataforma/pagina")
  set(SKIRO_FIXTURE "${CMAKE_SOURCE_DIR}/tests/plataforma/pagina")
  file(GLOB SKIRO_FIXTURE_ARCHIVOS CONFIGURE_DEPENDS "${SKIRO_FIXTURE}/*")
  list(APPEND SKIRO_ACTIVOS_ARGS --extra "/prueba=${SKIRO_FIXTURE}")
  list(APPEND SKIRO_ACTIVOS_DEPS ${SKIRO_FIXTURE_ARCHIVOS})
endif()
add_custom_command(
  OUTPUT "${SKIRO_ACTIVOS_CPP}"
  COMMAND empaquetar_web ${SKIRO_ACTIVOS_ARGS}
  DEPENDS empaquetar_web ${SKIRO_ACTIVOS_DEPS}
  COMMENT "Packing the page into the program")
add_custom_target(activos DEPENDS "${SKIRO_ACTIVOS_CPP}")
add_dependencies(activos web)
target_sources(skiro_configuracion PRIVATE "${SKIRO_ACTIVOS_CPP}")
add_dependencies(skiro_configuracion activos)

