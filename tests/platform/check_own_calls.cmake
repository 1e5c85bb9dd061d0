# Asks that the platform library call its own functions directly: a call through its PLT
# to a function it defines is one more symbol every process binds at run time.
#   -DLIBRARY=libtalvorin-platform.so -DREADELF=readelf
execute_process(COMMAND ${READELF} -rW ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE relocations)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${LIBRARY}")
endif()
if(NOT relocations MATCHES "R_X86_64_JUMP_SLOT")
  message(FATAL_ERROR "no PLT relocation at all in ${LIBRARY}: is this the library?")
endif()
# A slot's symbol value is 0 for a function of another library, its address for our own.
string(REGEX MATCHALL "R_X86_64_JUMP_SLOT +0*[1-9a-f][0-9a-f]* [^\n]*" own "${relocations}")
list(LENGTH own count)
if(count GREATER 0)
  list(GET own 0 first)
  message(FATAL_ERROR "${count} calls of the library to its own functions go through its PLT, as: ${first}")
endif()
