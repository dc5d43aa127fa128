# The program's code (kestrova_programa, and main.cpp in the program) includes from the door only.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_objetivos)
foreach(o kestrova_programa kestrova)
  if(TARGET ${o})
    set(_archivo ${CMAKE_BINARY_DIR}/generado/puerta-${o}.txt)
    file(GENERATE OUTPUT ${_archivo}
         CONTENT "$<JOIN:$<TARGET_PROPERTY:${o},INCLUDE_DIRECTORIES>,\n>\n--\n$<JOIN:$<TARGET_PROPERTY:${o},COMPILE_DEFINITIONS>,\n>\n")
    list(APPEND _objetivos ${o}=${_archivo})
  endif()
endforeach()
add_test(NAME puerta COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/puerta.py ${CMAKE_CXX_COMPILER}
                             ${_objetivos})
set_tests_properties(puerta PROPERTIES TIMEOUT 120)
