# qvn_add_gtest(<name> SOURCES ... [LIBS ...] [BUS] [X11])
# One GoogleTest program; every test case runs as its own CTest test in its own
# process, and the test main (testsupport) gives each process a private
# registry, data folder and runtime folder.  BUS runs each case inside a
# private session bus, X11 inside a private X server.
function(qvn_add_gtest name)
  cmake_parse_arguments(T "BUS;X11;SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE qvn_testmain ${T_LIBS})
  set(launcher "")
  if(T_X11)
    list(APPEND launcher xvfb-run -a)
  endif()
  if(T_BUS)
    list(APPEND launcher dbus-run-session --)
  endif()
  if(launcher)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
  set(qpa offscreen)
  if(T_X11)
    set(qpa xcb)
  endif()
  # Tests that drive a real program by synthetic input (xdotool) run alone:
  # under a full parallel run their fixed settling times are not enough.
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    # One value per property: a list here would be split into further
    # property names and the time limit would be lost.
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=${qpa}"
               ENVIRONMENT_MODIFICATION "QVN_TEST_BIN_DIR=set:${QVN_BIN_DIR}"
               TIMEOUT 120
               RUN_SERIAL ${serial}
    DISCOVERY_TIMEOUT 60)
endfunction()
