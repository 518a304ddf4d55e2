# Links the maker's VELKDigitizer and VELKComm libraries instead of the
# simulator. Point VELK_ROOT (or VELK_DIGITIZER_LIBRARY / VELK_COMM_LIBRARY)
# at the installed libraries. The declarations the system compiles against
# are the project's own headers in boardlibrary/include unless VELK_INCLUDE_DIR
# names another folder.
set(VELK_ROOT "" CACHE PATH "Folder holding the maker's VELK libraries")
set(VELK_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/boardlibrary/include CACHE PATH
  "Folder holding VELKDigitizer.h and VELKComm.h")
find_library(VELK_DIGITIZER_LIBRARY NAMES VELKDigitizer HINTS ${VELK_ROOT} PATH_SUFFIXES lib lib64)
find_library(VELK_COMM_LIBRARY NAMES VELKComm HINTS ${VELK_ROOT} PATH_SUFFIXES lib lib64)
if(NOT VELK_DIGITIZER_LIBRARY OR NOT VELK_COMM_LIBRARY)
  message(FATAL_ERROR "ACQBRIDGE_USE_SIMULATOR=OFF needs the maker's VELKDigitizer and VELKComm "
                      "libraries: set VELK_ROOT to the folder that holds them.")
endif()
foreach(lib Digitizer Comm)
  string(TOUPPER ${lib} up)
  add_library(VELK::${lib} UNKNOWN IMPORTED)
  set_target_properties(VELK::${lib} PROPERTIES
    IMPORTED_LOCATION ${VELK_${up}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VELK_INCLUDE_DIR})
endforeach()
