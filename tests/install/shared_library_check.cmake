# The engine as a shared library: a build of this source tree with BUILD_SHARED_LIBS=ON gives
# libvizav.so.1 (its SONAME) that exports the declarations of the public headers and nothing
# else, and a program built on its installed CMake package links it and finds it.
# Run as: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P shared_library_check.cmake
foreach(variable SOURCE_DIR WORK_DIR GENERATOR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/engine-build)
set(prefix ${WORK_DIR}/prefix)
# The engine alone, unoptimised and without sanitizers: this checks the library's shape only.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Debug
    -DBUILD_SHARED_LIBS=ON -DKUMIPAZ_TESTS=OFF -DKUMIPAZ_EXAMPLES=OFF -DKUMIPAZ_SANITIZE=)
run(${CMAKE_COMMAND} --build ${build} --target vizav kumipaz_package_changelog)
run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix} --component dev)
run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix} --component lib)

file(GLOB library ${prefix}/lib*/libvizav.so.1 ${prefix}/lib*/*/libvizav.so.1)
if(NOT library)
  message(FATAL_ERROR "no libvizav.so.1 installed under ${prefix}")
endif()
run(readelf -d ${library})
if(NOT run_output MATCHES "Library soname: \\[libvizav\\.so\\.1\\]")
  message(FATAL_ERROR "libvizav.so.1 has no SONAME libvizav.so.1:\n${run_output}")
endif()

# Every exported symbol is a function or object of namespace ViZav that a public header names.
run(nm -D -C --defined-only ${library})
string(REPLACE "\n" ";" symbols "${run_output}")
file(GLOB headers ${SOURCE_DIR}/engine/include/ViZav/*.h)
set(public_text "")
foreach(header ${headers})
  file(READ ${header} text)
  string(APPEND public_text "${text}")
endforeach()
set(exported 0)
foreach(line ${symbols})
  if(line MATCHES "^[0-9a-f]+ A VIZAV_1$" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] ViZav::([A-Za-z0-9_]+)")
    message(FATAL_ERROR "exported but not the engine's API: ${line}")
  endif()
  set(name ${CMAKE_MATCH_1})
  string(REGEX MATCH "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]" declared "${public_text}")
  if(NOT declared)
    message(FATAL_ERROR "exported but declared in no public header: ViZav::${name}")
  endif()
  math(EXPR exported "${exported} + 1")
endforeach()
foreach(call EngineInit PresentScreen LoadImageFile GetEngineVersion)
  if(NOT "${symbols}" MATCHES "ViZav::${call}\\(")
    message(FATAL_ERROR "the public call ViZav::${call} is not exported")
  endif()
endforeach()

# A program of someone else's links the installed shared library through the CMake package.
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK_DIR}/consumer-build
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DEXAMPLES_DIR=${SOURCE_DIR}/examples)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-build --target hello_window)
run(ldd ${WORK_DIR}/consumer-build/hello_window)
if(NOT run_output MATCHES "libvizav\\.so\\.1 => ${prefix}/")
  message(FATAL_ERROR "hello_window does not load the installed libvizav.so.1:\n${run_output}")
endif()
message(STATUS "libvizav.so.1 exports ${exported} symbols, all of the public API")
