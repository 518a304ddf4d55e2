# acqbridge_tcl_package: turns a shared-library target into a loadable Tcl
# package. The library lands in <build>/lib/<package>/ next to a generated
# pkgIndex.tcl, so tests and examples only need `lappend auto_path <build>/lib`;
# `make install` copies the same folder under the Tcl package root.
#
#   acqbridge_tcl_package(<target> PACKAGE <name> VERSION <v> PREFIX <InitPrefix>
#                         [RUNTIME_PATHS <install rpath entries relative to $ORIGIN>])
function(acqbridge_tcl_package target)
  cmake_parse_arguments(ARG "" "PACKAGE;VERSION;PREFIX" "RUNTIME_PATHS" ${ARGN})
  set(pkgdir ${ACQBRIDGE_PKG_DIR}/${ARG_PACKAGE})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${pkgdir}
    RUNTIME_OUTPUT_DIRECTORY ${pkgdir})
  file(GENERATE OUTPUT ${pkgdir}/pkgIndex.tcl CONTENT
"package ifneeded ${ARG_PACKAGE} ${ARG_VERSION} [list load [file join $dir $<TARGET_FILE_NAME:${target}>] ${ARG_PREFIX}]
")
  set(rpath "$ORIGIN")
  foreach(p IN LISTS ARG_RUNTIME_PATHS)
    list(APPEND rpath "$ORIGIN/${p}")
  endforeach()
  if(NOT WIN32 AND NOT APPLE)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  endif()
  set(dest ${ACQBRIDGE_TCL_INSTALL_DIR}/${ARG_PACKAGE}${ARG_VERSION})
  install(TARGETS ${target} LIBRARY DESTINATION ${dest} RUNTIME DESTINATION ${dest})
  install(FILES ${pkgdir}/pkgIndex.tcl DESTINATION ${dest})
  set_property(GLOBAL APPEND PROPERTY ACQBRIDGE_TCL_PACKAGES ${target})
endfunction()

# Folder, relative to the Tcl package root, that receives the runtime
# libraries the velkdigitizer package links at load time.
set(ACQBRIDGE_VELK_RUNTIME_DIR velkdigitizer1.0)
