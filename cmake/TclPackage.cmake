# acqbridge_tcl_package: turns a shared-library target into a loadable Tcl
# package. The library lands in <build>/lib/<package>/ next to a generated
# pkgIndex.tcl, so tests and examples only need `lappend auto_path <build>/lib`;
# `make install` copies the same folder under the Tcl package root.
#
#   acqbridge_tcl_package(<target> PACKAGE <name> VERSION <v> PREFIX <InitPrefix>
#                         [RUNTIME_PATHS <install rpath entries relative to $ORIGIN>]
#                         [BUILD_RUNTIME_PATH <the first of them in the build tree>]
#                         [SCRIPTS <Tcl files sourced after the library is loaded>])
#
# Builds for Tcl 8 and Tcl 9 install side by side into one prefix: the
# library's name carries the Tcl major version it was built for, as Tcl 9's
# own extensions do (Tcl 8: libacqbridge.so, acqbridge.dll; Tcl 9:
# libtcl9acqbridge.so, tcl9acqbridge.dll), and both builds write the same
# pkgIndex.tcl, which loads the library of the running Tcl's major version
# and, when that one is not installed, fails with a Tcl error that says so.
#
# Windows has no run path: a DLL finds the DLLs it links only in its own
# folder. There the library of a package with runtime paths sits in the
# folder of those libraries, and its pkgIndex.tcl loads it from there.

# The major version of the Tcl this tree builds against, from its tcl.h.
file(STRINGS ${TCL_INCLUDE_PATH}/tcl.h tcl_major_line REGEX "^#[ \t]*define[ \t]+TCL_MAJOR_VERSION[ \t]+[0-9]+")
string(REGEX MATCH "[0-9]+$" ACQBRIDGE_TCL_MAJOR "${tcl_major_line}")
if(NOT ACQBRIDGE_TCL_MAJOR MATCHES "^(8|9)$")
  message(FATAL_ERROR "Cannot tell the major version of the Tcl in ${TCL_INCLUDE_PATH} (8 or 9 expected).")
endif()

# The file name of a package library built for Tcl <major>.
function(acqbridge_tcl_library_name out base major)
  if(major EQUAL 9)
    set(base tcl9${base})
  endif()
  set(${out} ${CMAKE_SHARED_LIBRARY_PREFIX}${base}${CMAKE_SHARED_LIBRARY_SUFFIX} PARENT_SCOPE)
endfunction()

# The text of a package's pkgIndex.tcl, loading from the folder <from> (a Tcl
# expression over $dir) and then running <sources> (Tcl commands, each
# preceded by "; "). It runs in any Tcl from 8.4 on.
function(acqbridge_tcl_index out package version prefix base from sources)
  acqbridge_tcl_library_name(lib8 ${base} 8)
  acqbridge_tcl_library_name(lib9 ${base} 9)
  set(${out} "# ${package} ${version}: the library built for the running Tcl's major version,
# ${lib8} (Tcl 8) or ${lib9} (Tcl 9); both may be installed here.
switch -- [lindex [split [info tclversion] .] 0] {
    8 {set acqbridgeLibrary ${lib8}}
    9 {set acqbridgeLibrary ${lib9}}
    default {set acqbridgeLibrary \"a library for Tcl [info tclversion]\"}
}
if {[file exists [file join ${from} $acqbridgeLibrary]]} {
    package ifneeded ${package} ${version} \"[list load [file join ${from} $acqbridgeLibrary] ${prefix}]${sources}\"
} else {
    package ifneeded ${package} ${version} [list error \"${package} ${version} is not built for Tcl [info patchlevel] here: [file normalize ${from}] has no $acqbridgeLibrary\" {} {TCL PACKAGE UNSATISFIED}]
}
unset acqbridgeLibrary
" PARENT_SCOPE)
endfunction()

function(acqbridge_tcl_package target)
  cmake_parse_arguments(ARG "" "PACKAGE;VERSION;PREFIX;BUILD_RUNTIME_PATH" "RUNTIME_PATHS;SCRIPTS" ${ARGN})
  set(pkgdir ${ACQBRIDGE_PKG_DIR}/${ARG_PACKAGE})
  set(dest ${ACQBRIDGE_TCL_INSTALL_DIR}/${ARG_PACKAGE}${ARG_VERSION})
  set(libdir ${pkgdir})
  set(libdest ${dest})
  set(buildFrom "$dir")
  set(installFrom "$dir")
  if(WIN32 AND ARG_RUNTIME_PATHS)
    list(GET ARG_RUNTIME_PATHS 0 installBeside)
    get_filename_component(libdir ${pkgdir}/${ARG_BUILD_RUNTIME_PATH} ABSOLUTE)
    set(libdest ${dest}/${installBeside})
    set(buildFrom "[file join $dir ${ARG_BUILD_RUNTIME_PATH}]")
    set(installFrom "[file join $dir ${installBeside}]")
  endif()
  get_target_property(base ${target} OUTPUT_NAME)
  if(NOT base)
    set(base ${target})
  endif()
  if(ACQBRIDGE_TCL_MAJOR EQUAL 9)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME tcl9${base})
  endif()
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${libdir}
    RUNTIME_OUTPUT_DIRECTORY ${libdir})
  set(sources "")
  foreach(script IN LISTS ARG_SCRIPTS)
    get_filename_component(scriptName ${script} NAME)
    configure_file(${script} ${pkgdir}/${scriptName} COPYONLY)
    install(FILES ${script} DESTINATION ${dest})
    string(APPEND sources "; [list source [file join $dir ${scriptName}]]")
  endforeach()
  foreach(tree build install)
    acqbridge_tcl_index(index_${tree} ${ARG_PACKAGE} ${ARG_VERSION} ${ARG_PREFIX} ${base} "${${tree}From}" "${sources}")
  endforeach()
  file(GENERATE OUTPUT ${pkgdir}/pkgIndex.tcl CONTENT "${index_build}")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}-install/pkgIndex.tcl CONTENT "${index_install}")
  set(rpath "$ORIGIN")
  foreach(p IN LISTS ARG_RUNTIME_PATHS)
    list(APPEND rpath "$ORIGIN/${p}")
  endforeach()
  if(NOT WIN32 AND NOT APPLE)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION ${libdest} RUNTIME DESTINATION ${libdest})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}-install/pkgIndex.tcl DESTINATION ${dest})
  set_property(GLOBAL APPEND PROPERTY ACQBRIDGE_TCL_PACKAGES ${target})
endfunction()

# Folder, relative to the Tcl package root, that receives the runtime
# libraries the velkdigitizer package links at load time.
set(ACQBRIDGE_VELK_RUNTIME_DIR velkdigitizer1.0)
