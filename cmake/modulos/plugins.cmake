# The updater compares the manifest's version with the program's own.
set_property(SOURCE "${CMAKE_SOURCE_DIR}/src/plataforma/plugins/actualizador.cpp" APPEND PROPERTY
  COMPILE_DEFINITIONS "SKIRO_VERSION_PROGRAMA=\"${PROJECT_VERSION}\"")
