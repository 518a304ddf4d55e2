# Runs the tcltest suites of a built tree, each in a tclsh of its own, with
# tcltest's options, as every Tcl extension's tests/all.tcl does:
#
#   tclsh tests/all.tcl ?option value ...?
#   tclsh tests/all.tcl -file readout*.test -match readout316-2.*
#   tclsh tests/all.tcl -file scopecore.test -verbose pass
#
# The build is the tree `build` beside the sources, or the one that
# ACQBRIDGE_BUILD_DIR names; scratch files go to its tests/tmp-all. Exits 1
# when a case failed or a suite broke.
package require tcltest 2.5
set here [file dirname [file normalize [info script]]]
source [file join $here testenv.tcl]
if {![info exists env(ACQBRIDGE_PKG_DIR)]} {
    puts stderr "No build at $env(ACQBRIDGE_BUILD_DIR): run `make` first, or set ACQBRIDGE_BUILD_DIR"
    exit 2
}
set env(ACQBRIDGE_RUN_ALL) 1
file mkdir $env(ACQBRIDGE_TEST_TMP)
tcltest::configure -testdir $here -tmpdir $env(ACQBRIDGE_TEST_TMP) {*}$argv
# Suites rely on a fresh process each (handle numbers, loaded packages).
tcltest::configure -singleproc 0
exit [tcltest::runAllTests]
