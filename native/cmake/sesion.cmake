find_package(OpenSSL REQUIRED)
target_link_libraries(kestrova_programa PUBLIC OpenSSL::Crypto)
