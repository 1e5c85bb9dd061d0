# Compiling resource scripts and carrying them inside a module.
#
# A module's resources are the standard .res image that llvm-rc makes from its .rc file,
# placed between two exported symbols, TalvorinResources and TalvorinResourcesEnd, where
# the simulated loader reads them in place (platform/sim/resources).
#
#   talvorin_compile_rc(NAME RC_FILE [DEPENDS file...])
#       NAME.res in the current binary folder; its path in ${NAME}_RES (caller's scope).
#       The script is preprocessed by the C compiler (so #include and #define work
#       without llvm-rc finding a preprocessor of its own); files it names (icons) are
#       searched beside it. The .h and .ico files beside it are dependencies, with DEPENDS.
#   talvorin_embed_resources(TARGET RC_FILE [DEPENDS file...])
#       compiles the script and builds its image into TARGET (a MODULE library).
#       TARGET's own export list (a version script) must keep the two symbols.

find_program(TALVORIN_LLVM_RC NAMES llvm-rc llvm-rc-14 llvm-rc-15 llvm-rc-16 REQUIRED)

function(talvorin_compile_rc name rc)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  get_filename_component(rc_abs ${rc} ABSOLUTE)
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  file(GLOB beside CONFIGURE_DEPENDS ${rc_dir}/*.h ${rc_dir}/*.ico)
  set(pre ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc.i)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${name}.res)
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${CMAKE_C_COMPILER} -E -P -x c -DRC_INVOKED -I${rc_dir} ${rc_abs} -o ${pre}
    COMMAND ${TALVORIN_LLVM_RC} /no-preprocess /I ${rc_dir} /FO ${res} -- ${pre}
    DEPENDS ${rc_abs} ${beside} ${ARG_DEPENDS}
    COMMENT "Compiling resources ${name}.res"
    VERBATIM)
  set(${name}_RES ${res} PARENT_SCOPE)
endfunction()

# The source that places a compiled image between the two symbols.
function(talvorin_resource_blob name res out_source)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}_blob.c)
  file(CONFIGURE OUTPUT ${source} @ONLY CONTENT [=[
/* Generated: the compiled resources of this module, where the simulated loader finds them. */
__asm__(
    "  .section .rodata.talvorin_resources,\"a\",@progbits\n"
    "  .balign 16\n"
    "  .globl TalvorinResources\n"
    "  .type TalvorinResources, @object\n"
    "TalvorinResources:\n"
    "  .incbin \"@res@\"\n"
    "  .globl TalvorinResourcesEnd\n"
    "  .type TalvorinResourcesEnd, @object\n"
    "TalvorinResourcesEnd:\n"
    "  .previous\n");
]=])
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${res})
  set(${out_source} ${source} PARENT_SCOPE)
endfunction()

function(talvorin_embed_resources target rc)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  talvorin_compile_rc(${target}_resources ${rc} DEPENDS ${ARG_DEPENDS})
  talvorin_resource_blob(${target}_resources ${${target}_resources_RES} blob)
  target_sources(${target} PRIVATE ${blob} ${${target}_resources_RES})
endfunction()
