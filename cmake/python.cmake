# The Python module `tessaline` (python/tessaline/): pure Python over the
# kit's shared library through ctypes. Its view of the control block and of
# the kit's numbers is written from the public headers at build time
# (python/gen_bindings.py) into build/python/tessaline/_generated.py, beside
# copies of the module's sources, so that build/python is importable as it
# stands; a C++ file of static_asserts written with it holds that view
# against the compiler's, so a wrong layout fails the build.

# The system's interpreter, for which the module is installed (another one
# first on the PATH, a pyenv shim say, sees none of the system's packages).
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 3.7 COMPONENTS Interpreter)
option(TESSALINE_PYTHON "Build the Python module (needs python3)" ${Python3_Interpreter_FOUND})
if(NOT TESSALINE_PYTHON)
  message(STATUS "python3 not found: the Python module is left out")
  return()
endif()
if(NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "TESSALINE_PYTHON is on, but no python3 was found")
endif()
set(TESSALINE_PYTHON_DIR lib/python3/dist-packages CACHE STRING
    "Where the Python module is installed, under the prefix (Debian's place for the system's python3)")

set(TESSALINE_PY_OUT ${CMAKE_BINARY_DIR}/python/tessaline)
file(MAKE_DIRECTORY ${TESSALINE_PY_OUT})
file(GLOB TESSALINE_PY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/tessaline/*.py)
set(TESSALINE_PY_FILES ${TESSALINE_PY_OUT}/_generated.py)
foreach(source ${TESSALINE_PY_SOURCES})
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${TESSALINE_PY_OUT}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${TESSALINE_PY_OUT}/${name}
    DEPENDS ${source} VERBATIM)
  list(APPEND TESSALINE_PY_FILES ${TESSALINE_PY_OUT}/${name})
endforeach()
file(GLOB TESSALINE_PY_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/tessaline/*.h)
set(TESSALINE_PY_CHECK ${CMAKE_BINARY_DIR}/python/layout_check.cpp)
add_custom_command(OUTPUT ${TESSALINE_PY_OUT}/_generated.py ${TESSALINE_PY_CHECK}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/python/gen_bindings.py ${CMAKE_SOURCE_DIR}/include
          ${TESSALINE_PY_OUT}/_generated.py ${TESSALINE_PY_CHECK}
  DEPENDS ${CMAKE_SOURCE_DIR}/python/gen_bindings.py ${TESSALINE_PY_HEADERS}
  COMMENT "Writing the Python module's control block and numbers from the headers" VERBATIM)
add_custom_target(python_module ALL DEPENDS ${TESSALINE_PY_FILES})
add_library(python_layout_check OBJECT ${TESSALINE_PY_CHECK})
target_include_directories(python_layout_check PRIVATE ${CMAKE_SOURCE_DIR}/include)

# Installed with the shared library: by default in a shared build, with
# `--component shared-library` beside a static one.
if(BUILD_SHARED_LIBS)
  install(FILES ${TESSALINE_PY_FILES} DESTINATION ${TESSALINE_PYTHON_DIR}/tessaline)
else()
  install(FILES ${TESSALINE_PY_FILES} DESTINATION ${TESSALINE_PYTHON_DIR}/tessaline
          COMPONENT shared-library EXCLUDE_FROM_ALL)
endif()

# The module's tests (tests/python/, with pytest where it is installed and
# unittest otherwise), one CTest test per file, on the tree's shared
# library. Under the sanitizers their run-time is loaded into
# python first, as the library needs it.
if(TESSALINE_TESTS)
  if(TARGET tessaline_shared)
    set(TESSALINE_PY_LIBRARY $<TARGET_FILE:tessaline_shared>)
  else()
    set(TESSALINE_PY_LIBRARY $<TARGET_FILE:tessaline>)
  endif()
  set(TESSALINE_PY_ENV "")
  if(TESSALINE_SANITIZE)
    foreach(runtime libasan.so libubsan.so)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND TESSALINE_PY_PRELOAD ${path})
    endforeach()
    string(REPLACE ";" ":" TESSALINE_PY_PRELOAD "${TESSALINE_PY_PRELOAD}")
    set(TESSALINE_PY_ENV "LD_PRELOAD=${TESSALINE_PY_PRELOAD};ASAN_OPTIONS=detect_leaks=0")
  endif()
  file(GLOB TESSALINE_PY_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/python/test_*.py)
  foreach(test ${TESSALINE_PY_TESTS})
    get_filename_component(name ${test} NAME_WE)
    string(REGEX REPLACE "^test_" "" name ${name})
    add_test(NAME python.${name}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/python/run.py
                     --library ${TESSALINE_PY_LIBRARY} --module ${CMAKE_BINARY_DIR}/python ${test})
    set_tests_properties(python.${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${TESSALINE_PY_ENV}")
  endforeach()
endif()
