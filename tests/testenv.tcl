# Where a test run finds the build: the environment CTest gives each suite,
# or, for a suite or tests/all.tcl started by hand, the defaults of a build
# made by `make` (the tree `build` beside the sources, or the one that
# ACQBRIDGE_BUILD_DIR names; scratch files in its tests/tmp-<suite>). Sets
# only what is not set already.
apply {{} {
    set source [file dirname [file dirname [file normalize [info script]]]]
    set defaults [dict create ACQBRIDGE_SOURCE_DIR $source \
                      ACQBRIDGE_BUILD_DIR [file join $source build] ACQBRIDGE_REVISION current]
    dict for {name value} $defaults {
        if {![info exists ::env($name)]} { set ::env($name) $value }
    }
    if {![info exists ::env(ACQBRIDGE_TEST_TMP)]} {
        set suite [file rootname [file tail $::argv0]]
        set ::env(ACQBRIDGE_TEST_TMP) [file join $::env(ACQBRIDGE_BUILD_DIR) tests tmp-$suite]
    }
    if {![info exists ::env(ACQBRIDGE_PKG_DIR)]
        && [file isdirectory [file join $::env(ACQBRIDGE_BUILD_DIR) lib]]} {
        set ::env(ACQBRIDGE_PKG_DIR) [file join $::env(ACQBRIDGE_BUILD_DIR) lib]
    }
}}
