# orv_add_load_scaled_test(NAME <name> TIMEOUT <seconds> COMMAND <command> <arg>... [PROPERTIES <key> <value>...])
# Adds a test whose ctest time-out is <seconds> on an unloaded machine and grows with the load at the
# moment ctest runs, as the waits inside the test do (cmake/LoadFactor.cmake): the test is written to
# an include file that ctest reads when it lists the tests, not fixed at configure time.
function(orv_add_load_scaled_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "COMMAND;PROPERTIES" ${ARGN})
  set(command "")
  foreach(word IN LISTS ARG_COMMAND)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(properties "")
  foreach(word IN LISTS ARG_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  string(MAKE_C_IDENTIFIER "${ARG_NAME}" file_name)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${file_name}_load_scaled.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"include([==[${PROJECT_SOURCE_DIR}/cmake/LoadFactor.cmake]==])
add_test([==[${ARG_NAME}]==]${command})
math(EXPR orv_timeout \"${ARG_TIMEOUT} * \${orv_load_percent} / 100\")
set_tests_properties([==[${ARG_NAME}]==] PROPERTIES TIMEOUT \${orv_timeout}${properties})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
