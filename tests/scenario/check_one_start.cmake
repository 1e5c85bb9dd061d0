# Plays a scenario with the dynamic loader telling of each start of a program, and asks
# that the program started once.   -DPROGRAM=talvorin-sim -DSCRIPT=file.scn
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=libs ${PROGRAM} run ${SCRIPT}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE loaded)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the run exited ${rc}")
endif()
string(REGEX MATCHALL "transferring control" starts "${loaded}")
list(LENGTH starts count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the program started ${count} times")
endif()
