# Plays a scenario with the dynamic loader telling which libraries it maps, and asks that
# none of LIBRARIES is among them (the web server's, loaded only for console --web; the
# installer's, loaded only for a script's install; ICU, which no run needs).
#   -DPROGRAM=talvorin-sim -DSCRIPT=file.scn -DLIBRARIES=a,b [-DWITHOUT="--web"]
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=libs ${PROGRAM} run ${SCRIPT}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE loaded)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the run exited ${rc}")
endif()
if(NOT loaded MATCHES "libtalvorin-platform")
  message(FATAL_ERROR "LD_DEBUG named no library: ${loaded}")
endif()
string(REPLACE "," ";" LIBRARIES "${LIBRARIES}")
# A library found by search is named by "file="; one dlopen'ed by its path only by "init:".
foreach(library ${LIBRARIES})
  if(loaded MATCHES "(file=|init: )[^ ]*${library}")
    if(WITHOUT)
      message(FATAL_ERROR "a run without ${WITHOUT} loaded ${library}")
    endif()
    message(FATAL_ERROR "a run loaded ${library}")
  endif()
endforeach()
