# The shared HTTP client runs on libcurl (OpenSSL flavour).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(kestrova_programa PUBLIC PkgConfig::CURL)
