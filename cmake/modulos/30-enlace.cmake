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
