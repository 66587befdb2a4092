# The HTTP client (src/plataforma/http.cpp) adds the test CA to the TLS context itself.
target_link_libraries(skiro_nucleo PUBLIC OpenSSL::SSL)
