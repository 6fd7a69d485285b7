# Read by ctest when it lists the tests (see orv_add_load_scaled_test in cmake/LoadScaledTests.cmake):
# sets orv_load_percent to how many times slower than an unloaded machine this one runs now, in
# percent: the one-minute load average over the cores, at least 100 and at most 800, as the waits
# inside the GUI tests scale (LoadScaledDeadline in tests/native/lib/gui/app_process.cpp).
if(NOT DEFINED orv_load_percent)
  set(orv_load_percent 100)
  file(STRINGS /proc/cpuinfo orv_processors REGEX "^processor")
  list(LENGTH orv_processors orv_cores)
  if(EXISTS /proc/loadavg AND orv_cores GREATER 0)
    file(READ /proc/loadavg orv_loadavg)
    if(orv_loadavg MATCHES "^([0-9]+)\\.([0-9])([0-9])")
      math(EXPR orv_load_percent "(${CMAKE_MATCH_1} * 100 + ${CMAKE_MATCH_2} * 10 + ${CMAKE_MATCH_3}) / ${orv_cores}")
      if(orv_load_percent LESS 100)
        set(orv_load_percent 100)
      elseif(orv_load_percent GREATER 800)
        set(orv_load_percent 800)
      endif()
    endif()
  endif()
endif()
