# Soak of interrupt delivery against the simulated board (`make soak`):
#  1. 100000 interrupts served by one registration; every one must run its
#     script exactly once;
#  2. 1000 arm/disarm cycles with interrupts in flight; a script must never
#     run after its registration was disarmed, and no registration may run
#     more scripts than its thread took interrupts.
# The process's threads and resident memory before and after the cycles are
# compared, so leaked threads or records show (the simulator's call log
# fills up to its cap in phase 1). Exits 1 on failure.
lappend auto_path $env(ACQBRIDGE_PKG_DIR)
package require velkdigitizer
package require velksim

namespace eval soak {
    variable failures {}
    variable interrupts 100000
    variable batch 1000
    variable cycles 1000
}

proc soak::fail {message} {
    variable failures
    lappend failures $message
    puts "FAILED: $message"
}

# A field of /proc/self/status (Linux), or "n/a".
proc soak::status {field} {
    if {[catch {open /proc/self/status} f]} {
        return n/a
    }
    set text [read $f]
    close $f
    if {[regexp -line "^$field:\\s+(\\d+)" $text -> value]} {
        return $value
    }
    return n/a
}

# Services events until the condition holds or 10 s pass without progress.
proc soak::serviceUntil {condition} {
    set deadline [expr {[clock milliseconds] + 10000}]
    while {![uplevel #0 [list expr $condition]]} {
        if {[clock milliseconds] > $deadline} {
            return 0
        }
        after 2 {set ::soak::tick 1}
        vwait ::soak::tick
    }
    return 1
}

proc soak::pending {handle} {
    dict get [velksim::pending $handle] irqWait
}

proc soak::everyInterrupt {board handle} {
    variable interrupts
    variable batch
    set ::soak::runs 0
    ::VELK::digitizer onInterrupt $board {incr ::soak::runs}
    set started [clock milliseconds]
    for {set raised $batch} {$raised <= $interrupts} {incr raised $batch} {
        velksim::interrupt $handle $batch
        if {![serviceUntil "\$::soak::runs >= $raised"]} {
            fail "stalled at $::soak::runs runs of $raised interrupts"
            break
        }
    }
    serviceUntil 0
    ::VELK::digitizer onInterrupt $board {}
    set seconds [expr {([clock milliseconds] - $started) / 1000.0}]
    if {$::soak::runs != $interrupts} {
        fail "$interrupts interrupts ran $::soak::runs scripts"
    }
    puts [format "phase 1: %d interrupts, %d script runs in %.1f s (%.0f/s), %d left pending" \
        $interrupts $::soak::runs $seconds [expr {$::soak::runs / $seconds}] [pending $handle]]
}

# The script of cycle n; running while another cycle is armed is a failure.
proc soak::ran {cycle} {
    variable armed
    variable cycleRuns
    if {$cycle != $armed} {
        fail "the script of cycle $cycle ran while cycle $armed was armed"
    }
    incr cycleRuns
}

proc soak::armDisarmCycles {board handle} {
    variable cycles
    variable armed
    variable cycleRuns
    set totals {raised 0 runs 0 withdrawn 0}
    set started [clock milliseconds]
    for {set cycle 1} {$cycle <= $cycles} {incr cycle} {
        set armed $cycle
        set cycleRuns 0
        set before [pending $handle]
        ::VELK::digitizer onInterrupt $board [list soak::ran $cycle]
        set count [expr {1 + $cycle % 7}]
        velksim::interrupt $handle $count
        if {$cycle % 2} {
            update
        }
        ::VELK::digitizer onInterrupt $board {}
        set armed 0
        update
        set taken [expr {$before + $count - [pending $handle]}]
        if {$cycleRuns > $taken} {
            fail "cycle $cycle ran $cycleRuns scripts for $taken interrupts taken"
        }
        dict incr totals raised $count
        dict incr totals runs $cycleRuns
        dict incr totals withdrawn [expr {$taken - $cycleRuns}]
    }
    set seconds [expr {([clock milliseconds] - $started) / 1000.0}]
    puts [format "phase 2: %d cycles in %.1f s: %d interrupts raised, %d ran, %d withdrawn with their registration, %d pending" \
        $cycles $seconds [dict get $totals raised] [dict get $totals runs] [dict get $totals withdrawn] \
        [pending $handle]]
    if {[dict get $totals raised] != [dict get $totals runs] + [dict get $totals withdrawn] + [pending $handle]} {
        fail "interrupts not accounted for: $totals"
    }
}

proc soak::report {label} {
    puts [format "%-22s threads %s, resident %s kB" $label [status Threads] [status VmRSS]]
}

velksim::reset
set board [::VELK::digitizer open usb 0]
set handle [lindex [velksim::boards] end]
soak::report "start:"
soak::everyInterrupt $board $handle
soak::report "after phase 1:"
set threadsBefore [soak::status Threads]
set residentBefore [soak::status VmRSS]
soak::armDisarmCycles $board $handle
soak::report "after phase 2:"
if {[soak::status Threads] ne $threadsBefore} {
    soak::fail "threads before the cycles: $threadsBefore, after: [soak::status Threads]"
}
if {[string is integer -strict $residentBefore] && [soak::status VmRSS] - $residentBefore > 2048} {
    soak::fail "resident memory grew from $residentBefore kB to [soak::status VmRSS] kB over the cycles"
}
::VELK::digitizer close $board
if {[llength $soak::failures]} {
    puts "soak FAILED"
    exit 1
}
puts "soak passed"
