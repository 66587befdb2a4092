# Checks of a settings profile, kept apart so a test can run them on made-up profiles
# (cmake -P tests/construccion/perfiles.cmake).
#
# skiro_comprobar_perfil(<json> <name> <error-var> <origins-var>): sets <error-var> to the
# first fault found (empty when none) and <origins-var> to the link origins the profile
# admits besides the https hosts (only the local profile has any: its own loopback origins).

set(SKIRO_RUTA_CANAL "/downloads/apps/win/skiro_nusta/latest.json")

# "scheme://host[:port]" of a URL and its host alone; empty when it is no URL.
function(skiro_origen_de url origen_var host_var)
  if(url MATCHES "^(https?://([^/?#:@]+)(:[0-9]+)?)([/?#].*)?$")
    set(${origen_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set(${host_var} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${origen_var} "" PARENT_SCOPE)
    set(${host_var} "" PARENT_SCOPE)
  endif()
endfunction()

function(skiro_comprobar_perfil json nombre error_var origenes_var)
  set(${error_var} "" PARENT_SCOPE)
  set(${origenes_var} "" PARENT_SCOPE)
  # The update endpoint and the expected channel: https, on the fixed path.
  foreach(clave IN ITEMS endpointActualizacion canalActualizacion)
    string(JSON v ERROR_VARIABLE e GET "${json}" ${clave})
    if(e OR NOT v MATCHES "^https://[^/?#:@]+(:[0-9]+)?${SKIRO_RUTA_CANAL}$")
      set(${error_var} "${clave} must be an https URL whose path is ${SKIRO_RUTA_CANAL}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  # The hosts the program opens links to must be the hosts the page itself uses: the
  # backend (signed file links), the platform API and the site of the installer links.
  string(JSON n ERROR_VARIABLE e LENGTH "${json}" hostsPermitidos)
  if(e OR n EQUAL 0)
    set(${error_var} "hostsPermitidos must be a list of hosts" PARENT_SCOPE)
    return()
  endif()
  set(hosts "")
  math(EXPR ultimo "${n} - 1")
  foreach(i RANGE ${ultimo})
    string(JSON h GET "${json}" hostsPermitidos ${i})
    list(APPEND hosts "${h}")
  endforeach()
  set(origenes "")
  foreach(clave IN ITEMS urlBackend apiSkiro sitio urlInstaladorLinux)
    string(JSON v ERROR_VARIABLE e GET "${json}" ${clave})
    skiro_origen_de("${v}" origen host)
    if(e OR origen STREQUAL "")
      set(${error_var} "${clave} is not a URL" PARENT_SCOPE)
      return()
    endif()
    if(NOT host IN_LIST hosts)
      set(${error_var} "hostsPermitidos lacks ${host}, the host of ${clave}" PARENT_SCOPE)
      return()
    endif()
    if(origen MATCHES "^http://")
      # Plain http can never pass the link check; only the local profile, whose stand-in
      # serves everything on loopback, may admit its own origins.
      if(NOT nombre STREQUAL "local" OR NOT origen MATCHES "^http://(127\\.0\\.0\\.1|localhost):[0-9]+$")
        set(${error_var} "${clave} must be https (only the local profile's loopback origins may be http)" PARENT_SCOPE)
        return()
      endif()
      list(APPEND origenes "${origen}")
    endif()
  endforeach()
  # The namespace of the bridged senders' ids: the page derives a version-5 id from it for
  # every row that came from WhatsApp, and the uuid library throws on anything it does not
  # take as a UUID (a version digit 1-8 and an RFC variant, or the nil and max values).
  string(JSON v ERROR_VARIABLE e GET "${json}" espacioRemitentes)
  set(x "[0-9a-fA-F]")
  string(REPEAT "${x}" 4 x4)
  string(REPEAT "${x}" 3 x3)
  set(uuid "^${x4}${x4}-${x4}-[1-8]${x3}-[89abAB]${x3}-${x4}${x4}${x4}$")
  if(e OR NOT (v MATCHES "${uuid}" OR v STREQUAL "00000000-0000-0000-0000-000000000000"
               OR v MATCHES "^[fF][fF][fF][fF][fF][fF][fF][fF]-[fF][fF][fF][fF]-[fF][fF][fF][fF]-[fF][fF][fF][fF]-[fF][fF][fF][fF][fF][fF][fF][fF][fF][fF][fF][fF]$"))
    set(${error_var} "espacioRemitentes must be a UUID (version 1 to 8, RFC variant)" PARENT_SCOPE)
    return()
  endif()
  list(REMOVE_DUPLICATES origenes)
  set(${origenes_var} "${origenes}" PARENT_SCOPE)
endfunction()
