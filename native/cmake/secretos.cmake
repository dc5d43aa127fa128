# The keychain: libsecret over the Secret Service. Only secretos.cpp includes its headers.
pkg_check_modules(SECRETOS REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(kestrova_programa PRIVATE PkgConfig::SECRETOS)
