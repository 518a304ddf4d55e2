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
# Windows has no run path: a DLL finds the DLLs it links only in its own
# folder. There the library of a package with runtime paths sits in the
# folder of those libraries, and its pkgIndex.tcl loads it from there.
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
    set(load "[list load [file join ${${tree}From} $<TARGET_FILE_NAME:${target}>] ${ARG_PREFIX}]")
    if(sources)
      set(load "\"${load}${sources}\"")
    endif()
    set(index_${tree} "package ifneeded ${ARG_PACKAGE} ${ARG_VERSION} ${load}\n")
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
