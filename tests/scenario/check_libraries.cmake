# Plays a scenario with the dynamic loader telling which libraries it maps, and asks that
# none of the web server's is among them (they are loaded only for console --web).
#   -DPROGRAM=talvorin-sim -DSCRIPT=file.scn
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=libs ${PROGRAM} run ${SCRIPT}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE loaded)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the run exited ${rc}")
endif()
if(NOT loaded MATCHES "libtalvorin-platform")
  message(FATAL_ERROR "LD_DEBUG named no library: ${loaded}")
endif()
foreach(library libcpp-httplib libssl libcrypto libbrotli talvorin_web)
  if(loaded MATCHES "file=[^ ]*${library}")
    message(FATAL_ERROR "a run without --web loaded ${library}")
  endif()
endforeach()
