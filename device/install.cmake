# The service as a cabinet file, and the handset's installer that reads one: libgcab (LGPL,
# Debian's) for the cabinet, expat for its provisioning document.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GCAB REQUIRED IMPORTED_TARGET libgcab-1.0)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
# The installer is linked into talvorin-package and the package's tests as an archive, and
# built as a module that the program loads only for a script's `install`, so that no other
# run pays to map libgcab, GLib and expat.
add_library(talvorin_cab STATIC ${CMAKE_CURRENT_LIST_DIR}/cab_install.cpp ${CMAKE_CURRENT_LIST_DIR}/cab_install.h)
target_include_directories(talvorin_cab PUBLIC ${CMAKE_CURRENT_LIST_DIR} PRIVATE ${PROJECT_SOURCE_DIR}/common)
target_link_libraries(talvorin_cab PUBLIC talvorin_sim PRIVATE PkgConfig::GCAB PkgConfig::EXPAT)

add_library(talvorin_cab_module MODULE ${CMAKE_CURRENT_LIST_DIR}/cab_module.cpp ${CMAKE_CURRENT_LIST_DIR}/cab_install.cpp)
set_target_properties(talvorin_cab_module PROPERTIES OUTPUT_NAME talvorin_cab)
target_include_directories(talvorin_cab_module PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/common)
target_link_libraries(talvorin_cab_module PRIVATE talvorin_sim PkgConfig::GCAB PkgConfig::EXPAT)

target_sources(talvorin_scenario PRIVATE ${CMAKE_CURRENT_LIST_DIR}/install_commands.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/cab_module_load.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/cab_module_load.cpp PROPERTIES
  COMPILE_DEFINITIONS TALVORIN_CAB_MODULE="$<TARGET_FILE:talvorin_cab_module>")
add_dependencies(talvorin_scenario talvorin_cab_module)

# talvorin-package OUT.cab TALVORIN_DLL KESTRANE_DLL: the cabinet an integrator ships, from
# whichever build's modules it is given (scripts/package: the win32 DLLs).
add_executable(talvorin-package ${CMAKE_CURRENT_LIST_DIR}/package_main.cpp)
target_link_libraries(talvorin-package PRIVATE talvorin_cab)
