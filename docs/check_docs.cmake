# Runs Doxygen on the API reference's test configuration (docs/CMakeLists.txt writes it) and
# fails when Doxygen fails or writes any warning: an undocumented public declaration, a broken
# reference or a malformed command. Script mode: cmake -DDOXYGEN=... -DCONFIG=... -DOUTPUT_DIR=...
# -P check_docs.cmake. Depends on nothing but CMake and Doxygen.
foreach(variable DOXYGEN CONFIG OUTPUT_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "check_docs.cmake needs -D${variable}=...")
  endif()
endforeach()

# Doxygen creates the output folder but not the folder of the warnings log, which lives in it.
file(REMOVE_RECURSE ${OUTPUT_DIR})
file(MAKE_DIRECTORY ${OUTPUT_DIR})
execute_process(COMMAND ${DOXYGEN} ${CONFIG}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)

set(warnings "")
if(EXISTS ${OUTPUT_DIR}/warnings.log)
  file(READ ${OUTPUT_DIR}/warnings.log warnings)
endif()
string(STRIP "${warnings}" warnings)
string(STRIP "${errors}" errors)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "Doxygen exited with ${result}.\n"
    "Warnings:\n${warnings}\nOther output:\n${errors}\n${output}")
endif()
if(NOT EXISTS ${OUTPUT_DIR}/html/index.html)
  message(FATAL_ERROR "Doxygen wrote no ${OUTPUT_DIR}/html/index.html")
endif()
message(STATUS "API reference written without warnings")
