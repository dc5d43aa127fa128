# The includes of every layer's code (src/, config/, shell/, base/) run down the layers, with no cycle
# between modules.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME capas COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/capas.py ${CMAKE_CURRENT_SOURCE_DIR}/..)
set_tests_properties(capas PROPERTIES TIMEOUT 30)
