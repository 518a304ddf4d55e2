# Shared set-up for the tcltest suites: finds the built packages, takes
# tcltest's options from the command line (-match, -skip, -verbose, ...),
# makes a failing case fail the process (and so its CTest test), and runs
# scripts in a fresh tclsh child when a case needs a process of its own.
package require tcltest 2.5
namespace import -force ::tcltest::*
source [file join [file dirname [file normalize [info script]]] testenv.tcl]

if {![info exists ::env(ACQBRIDGE_PKG_DIR)]} {
    error "ACQBRIDGE_PKG_DIR must name the build's package folder (run the suites through ctest or tests/all.tcl)"
}
set ::pkgDir $::env(ACQBRIDGE_PKG_DIR)
lappend ::auto_path $::pkgDir

if {[info exists ::env(ACQBRIDGE_TEST_TMP)]} {
    tcltest::configure -tmpdir $::env(ACQBRIDGE_TEST_TMP)
}
tcltest::configure {*}$::argv
set ::testTmp [tcltest::temporaryDirectory]
file mkdir $::testTmp

# The revision of velkdigitizer under test: "current", or "earlier" for the
# build of the earlier (32-bit Windows) revision.
set ::revision [expr {[info exists ::env(ACQBRIDGE_REVISION)] ? $::env(ACQBRIDGE_REVISION) : "current"}]
testConstraint currentRevision [expr {$::revision eq "current"}]
testConstraint earlierRevision [expr {$::revision eq "earlier"}]

# Under tests/all.tcl the suites' exit codes are left at 0: tcltest counts
# the cases from each suite's summary and would take any other code for a
# suite that broke.
set ::runByAll [expr {[info exists ::env(ACQBRIDGE_RUN_ALL)] && $::env(ACQBRIDGE_RUN_ALL)}]

# Ends a suite that does not apply to this build before it runs anything,
# saying why; CTest reports the exit code 77 as a skipped test.
proc skipSuite {reason} {
    puts "Suite skipped: $reason"
    exit [expr {$::runByAll ? 0 : 77}]
}

set ::suiteFailures 0
proc tcltest::cleanupTestsHook {} {
    variable numTests
    set ::suiteFailures $numTests(Failed)
}

# Ends a suite: prints tcltest's summary and exits non-zero when any case failed.
proc finishTests {} {
    tcltest::cleanupTests
    exit [expr {$::suiteFailures > 0 && !$::runByAll ? 1 : 0}]
}

# Runs script in a new tclsh that sees the built packages. Returns a dict with
# the child's exit code, its standard output and its standard error.
proc inChild {script} {
    set path [makeFile "lappend auto_path [list $::pkgDir]\n$script\n" child[incr ::childCount].tcl]
    set out [file join $::testTmp child$::childCount.out]
    set err [file join $::testTmp child$::childCount.err]
    set code 0
    if {[catch {exec [info nameofexecutable] $path >$out 2>$err} msg opts]} {
        set code [lindex [dict get $opts -errorcode] end]
        if {![string is integer -strict $code]} { set code -1 }
    }
    set result [dict create code $code stdout [readAll $out] stderr [readAll $err]]
    file delete $path $out $err
    return $result
}
set ::childCount 0

# Runs a script in its own tclsh; answers its exit code, or "timed out" when
# it has not ended within the given seconds (it is then killed).
proc childWithin {seconds script} {
    set path [makeFile "lappend auto_path [list $::pkgDir]\n$script\n" within[incr ::childCount].tcl]
    set chan [open |[list [info nameofexecutable] $path 2>@1] r]
    fconfigure $chan -blocking 0
    set deadline [expr {[clock milliseconds] + 1000 * $seconds}]
    set output {}
    while {![eof $chan] && [clock milliseconds] < $deadline} {
        append output [read $chan]
        after 20
    }
    if {![eof $chan]} {
        foreach pid [pid $chan] {
            catch {exec {*}[expr {$::tcl_platform(platform) eq "windows" ? "taskkill /F /PID" : "kill -9"}] $pid}
        }
        catch {close $chan}
        file delete $path
        return "timed out"
    }
    fconfigure $chan -blocking 1
    set code 0
    if {[catch {close $chan} message options]} {
        set code [lindex [dict get $options -errorcode] end]
    }
    file delete $path
    list $code $output
}

# Whether this Tcl finds the Thread package (tried in a child process).
proc threadPackageAvailable {} {
    expr {![catch {exec [info nameofexecutable] << {puts [package require Thread]}}]}
}

# Tcl 9 names its own package "tcl", reads version requirements as ranges
# ("8.5-") and words some load messages differently; these give the running
# Tcl's forms.
set ::tcl9 [package vsatisfies [info tclversion] 9-]

# The file of a library the build made: <package folder>/<name> with the
# platform's prefix and extension, and tcl9 before the name in a build for
# Tcl 9 (libacqbridge.so here, acqbridge.dll on Windows, libtcl9acqbridge.so
# for Tcl 9).
proc builtLibrary {folder name} {
    set prefix [expr {$::tcl_platform(platform) eq "windows" ? "" : "lib"}]
    if {$::tcl9} { append prefix tcl9 }
    file join $::pkgDir $folder $prefix$name[info sharedlibextension]
}

# Script lines that make this Tcl claim version 7.0, so that an extension's
# stub initialisation fails in the child process that runs them.
proc pretendTcl7 {} {
    set name [expr {$::tcl9 ? "tcl" : "Tcl"}]
    return "package forget $name\npackage provide $name 7.0"
}

# The message of that failed stub initialisation for an extension asking for
# the given version or later.
proc tcl7Conflict {version} {
    if {$::tcl9} {
        return "version conflict for package \"tcl\": have 7.0, need $version-"
    }
    return "version conflict for package \"Tcl\": have 7.0, need $version"
}

# Tcl's message when a safe interpreter loads a package without a safe entry.
proc noSafeEntry {prefix} {
    set what [expr {$::tcl9 ? "cannot use library" : "can't use package"}]
    return "$what in a safe interpreter: no ${prefix}_SafeInit procedure"
}

# Whether Tk can be loaded into this Tcl (tried in a child process without a
# display: Tk then refuses to start, while a Tcl without Tk does not find it).
proc tkAvailable {} {
    if {$::tcl_platform(platform) ne "unix"} {
        return 0
    }
    set saved [array get ::env DISPLAY]
    unset -nocomplain ::env(DISPLAY)
    set child [inChild {puts [catch {package require Tk} message]$message}]
    array set ::env $saved
    expr {![string match "1can't find package Tk*" [dict get $child stdout]]}
}

proc readAll {path} {
    set f [open $path]
    set data [read $f]
    close $f
    return $data
}

# The bytes of a file, as stored.
proc fileBytes {path} {
    set f [open $path rb]
    set bytes [read $f]
    close $f
    return $bytes
}

# Evaluates script in the caller without the run-time preload and options
# that a sanitizer build gives the suites: they are meant for the build's own
# code, not for the external programs a suite starts.
proc withoutSanitizerRuntime {script} {
    set saved {}
    foreach name {LD_PRELOAD ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS} {
        if {[info exists ::env($name)]} {
            dict set saved $name $::env($name)
            unset ::env($name)
        }
    }
    try {
        uplevel 1 $script
    } finally {
        dict for {name value} $saved {
            set ::env($name) $value
        }
    }
}

# Runs an external tool (cmake, groff, ...) and answers its output and error
# together.
proc runTool {args} {
    withoutSanitizerRuntime {exec {*}$args 2>@1}
}
