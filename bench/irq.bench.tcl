# Interrupt delivery against the simulated board: the latency from a raised
# interrupt to the run of its script while the interpreter sits in vwait, and
# the processor time that armed registrations cost while nothing happens.
package require velkdigitizer
package require velksim

namespace eval irqBench {
    variable samples 2000
    variable idleMs 3000
}

proc irqBench::percentile {values fraction} {
    set sorted [lsort -integer $values]
    lindex $sorted [expr {min([llength $sorted] - 1, int([llength $sorted] * $fraction))}]
}

# Raised from a timer handler, so that the interpreter is back in vwait,
# blocked in its notifier, when the wait thread queues the run.
proc irqBench::raise {handle} {
    set ::irqBench::raisedAt [clock microseconds]
    velksim::interrupt $handle
}

proc irqBench::latency {} {
    variable samples
    velksim::reset
    set board [::VELK::digitizer open usb 0]
    set handle [lindex [velksim::boards] end]
    ::VELK::digitizer onInterrupt $board {set ::irqBench::ranAt [clock microseconds]}
    set latencies {}
    for {set i 0} {$i < $samples} {incr i} {
        after 1 [list irqBench::raise $handle]
        vwait ::irqBench::ranAt
        lappend latencies [expr {$::irqBench::ranAt - $::irqBench::raisedAt}]
    }
    ::VELK::digitizer onInterrupt $board {}
    ::VELK::digitizer close $board
    set median [percentile $latencies 0.5]
    set p99 [percentile $latencies 0.99]
    dict create value "median $median us, 99th percentile $p99 us" met [expr {$median <= 1000}]
}

# Processor seconds used by the whole process so far (Linux), or -1.
proc irqBench::cpuSeconds {} {
    if {[catch {
        set f [open /proc/self/stat]
        set stat [read $f]
        close $f
        set ticks [exec getconf CLK_TCK]
    }]} {
        return -1
    }
    set fields [split [string trim [string range $stat [expr {[string last ")" $stat] + 2}] end]]]
    expr {([lindex $fields 11] + [lindex $fields 12]) / double($ticks)}
}

# Percent of one core used while the interpreter idles in vwait.
proc irqBench::idleLoad {} {
    variable idleMs
    set before [cpuSeconds]
    after $idleMs {set ::irqBench::idle 1}
    vwait ::irqBench::idle
    set after [cpuSeconds]
    if {$before < 0} {
        return -1
    }
    expr {100.0 * ($after - $before) / ($idleMs / 1000.0)}
}

# Idle load with count boards armed (and closed first when closed is set).
proc irqBench::armedLoad {count closed} {
    velksim::reset
    set boards {}
    for {set i 0} {$i < $count} {incr i} {
        set board [::VELK::digitizer open usb $i]
        ::VELK::digitizer onInterrupt $board {set ::irqBench::unexpected 1}
        lappend boards $board
    }
    if {$closed} {
        foreach board $boards { ::VELK::digitizer close $board }
    }
    set load [idleLoad]
    if {!$closed} {
        foreach board $boards { ::VELK::digitizer onInterrupt $board {} }
    }
    return $load
}

proc irqBench::idleCost {count closed} {
    set baseline [idleLoad]
    set load [armedLoad $count $closed]
    if {$load < 0} {
        return [dict create value "no /proc/self/stat here" met 1]
    }
    set what [expr {$closed ? "closed board" : "boards"}]
    dict create value [format "%d %s: %.2f%% of a core (none: %.2f%%)" $count $what $load $baseline] \
        met [expr {$load - $baseline <= 1.0}]
}

bench::measure "interrupt to script in vwait" -goal "median <= 1 ms" -run irqBench::latency
bench::measure "idle armed registrations" -goal "<= 1% of a core" -run {irqBench::idleCost 8 0}
bench::measure "idle registration of a closed board" -goal "<= 1% of a core" -run {irqBench::idleCost 1 1}
