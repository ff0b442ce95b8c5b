# The end-to-end tests of a program built for another machine, run here under
# its emulator; included where e2e_test and the stand-ins are defined.
# VANTORIX_EMULATED lists such programs as MACHINE=EMULATOR=PROGRAM, MACHINE
# by the name the program's --version gives (scripts/test.sh names its cross
# builds). Each gets a folder in which "vantorix" is a script that starts the
# emulator by name on the foreign program (so no machine needs the emulator
# registered with the kernel), beside this build's stand-ins; its tests run
# with VANTORIX_E2E_MACHINE=MACHINE, which makes that folder theirs, and are
# named MACHINE-under-EMULATOR.<test>; CrossBuild.<MACHINE>... checks that
# the program is one static file of its machine.
set(VANTORIX_EMULATED "" CACHE STRING
    "Programs built for another machine to test under an emulator: MACHINE=EMULATOR=PROGRAM;...")
# The tests left out under emulation, by name, each with the reason; this is
# the one list of them.
set(emulated_left_out
    # faketime preloads a library, which neither a static program nor the
    # emulator takes in.
    DoorTime.* *.TimeRunningOut*
    # They run vantorix_faults, a test program of this build alone.
    ForeignException.* EarlyEnd.AFailureOfAnyKind*
    # The signals that end the program by their own default action: the
    # emulator acts out that action for the program and ends by a signal of
    # its own choosing; it keeps the host's first real-time signals for
    # itself, and Debian 13's does not hand a SIGABRT from outside on at all.
    Signals/SignalByItsOwnAction.*
    # Renames held by strace, which then sees the emulator's calls, not the
    # program's.
    SharedBoard.ASignalDuringInstallOrRemove* SharedBoard.AKillBetweenTheTwoRenames*
    # The tests of the stand-ins, the scripts and the runner itself, which
    # run no vantorix.
    HostGameTest.* DosbatchTest.* DemoScript.* InstallDeps.* SupportSmoke.*)
list(JOIN emulated_left_out ":" emulated_filter)
foreach(emulated IN LISTS VANTORIX_EMULATED)
  string(REPLACE "=" ";" fields "${emulated}")
  list(LENGTH fields field_count)
  if(NOT field_count EQUAL 3)
    message(FATAL_ERROR "VANTORIX_EMULATED: ${emulated} is not MACHINE=EMULATOR=PROGRAM")
  endif()
  list(GET fields 0 machine)
  list(GET fields 1 emulator)
  list(GET fields 2 program)
  set(emulated_dir ${CMAKE_BINARY_DIR}/emulated/${machine})
  file(MAKE_DIRECTORY ${emulated_dir})
  string(REPLACE "'" "'\\''" quoted_emulator "${emulator}")
  string(REPLACE "'" "'\\''" quoted_program "${program}")
  file(WRITE ${emulated_dir}/vantorix
       "#!/bin/sh\nexec '${quoted_emulator}' '${quoted_program}' \"$@\"\n")
  file(CHMOD ${emulated_dir}/vantorix PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  foreach(tool_source ${tool_sources})
    get_filename_component(tool ${tool_source} NAME_WE)
    file(CREATE_LINK ${CMAKE_BINARY_DIR}/${tool} ${emulated_dir}/${tool} SYMBOLIC)
  endforeach()
  get_filename_component(emulator_name ${emulator} NAME)
  set(prefix "${machine}-under-${emulator_name}.")
  add_test(NAME CrossBuild.${machine}IsOneStaticProgramForItsMachine
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/static_program_test.sh ${CMAKE_READELF}
                   ${program} ${machine})
  # Run as root, the tests start a few visits as another user (nobody),
  # who must reach the foreign program itself: a build tree under a
  # closed directory (a fresh Debian's /root) does not let it. Those
  # tests are then left out, and stand disabled under a name that says
  # why, so that ctest lists them as not run.
  set(machine_filter ${emulated_filter})
  execute_process(COMMAND id -u OUTPUT_VARIABLE user_id OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(user_id STREQUAL "0")
    execute_process(COMMAND setpriv --reuid=65534 --regid=65534 --clear-groups
                            test -r ${program}
                    RESULT_VARIABLE unreachable)
    if(NOT unreachable EQUAL 0)
      foreach(other_user_test LineNotOpened.EndsTheVisitAtOnceWithTheReason
              DropFileNotWritten.AGameDirectoryTheDoorMayNotWriteInRunsNoModule)
        string(APPEND machine_filter ":${other_user_test}")
        add_test(NAME ${prefix}${other_user_test}.NotRunTheProgramIsOutOfOtherUsersReach
                 COMMAND ${CMAKE_COMMAND} -E false)
        set_tests_properties(
          ${prefix}${other_user_test}.NotRunTheProgramIsOutOfOtherUsersReach
          PROPERTIES DISABLED TRUE)
      endforeach()
    endif()
  endif()
  # Listed when ctest runs, so that a new list of machines or tests left
  # out holds without a rebuild of e2e_test.
  gtest_discover_tests(e2e_test TEST_PREFIX "${prefix}" TEST_FILTER "-${machine_filter}"
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ENVIRONMENT VANTORIX_E2E_MACHINE=${machine})
endforeach()
