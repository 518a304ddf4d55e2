# The scope's readout path (apps/scope/scopecore.tcl: the transfer, each event
# made a dictionary of its channels, the counting) against readEvents alone:
#  - over the simulated link, events the board makes on software triggers:
#    the scope must leave the link the bottleneck;
#  - on transfers injected as bytes, which cost the board nothing: what the
#    scope adds per event next to the readout alone.
package require velksim
source [file join $bench::root apps scope scopecore.tcl]

namespace eval scopeBench {
    variable events 60
    variable channels 8
    variable samples 1024
}

# One transfer in the simulated board's own format: events of the first
# channels, each channel a noisy baseline.
proc scopeBench::transfer {} {
    variable events
    variable channels
    variable samples
    expr {srand(3)}
    set trace {}
    for {set i 0} {$i < $samples} {incr i} { lappend trace [expr {8000 + int(rand() * 16)}] }
    set slot [binary format is* $samples $trace]
    set words [expr {6 + $channels * (1 + $samples / 2)}]
    set bytes ""
    for {set event 0} {$event < $events} {incr event} {
        append bytes [binary format i6 [list $words 0 0 [expr {(1 << $channels) - 1}] $event $event]] \
            [string repeat $slot $channels]
    }
    return $bytes
}

# Software triggers make the events, one by one, on the simulated board.
proc scopeBench::trigger {} {
    variable events
    variable board
    for {set i 0} {$i < $events} {incr i} { ::VELK::digitizer trigger $board }
}

# Opens the board both comparisons read (at a link of its own), leaving the
# simulator's profile and the other benchmarks' boards as they were.
proc scopeBench::openBoard {} {
    variable board
    variable handle
    variable samples
    set profile [velksim::profile]
    scopecore::openBoard desktop8 {usb 7}
    velksim::profile $profile
    scopecore::configure [list channels {0 1 2 3 4 5 6 7} recordLength $samples trigger software]
    ::VELK::digitizer startAcquisition $scopecore::board
    set board $scopecore::board
    set handle [dict get $scopecore::boardInfo simulatorHandle]
}

set scopeBench::bytes [scopeBench::transfer]

bench::compare "scope readout, simulated link" -plainName readEvents \
    -unit events/s -items $scopeBench::events -goal 0.8 -repeat 5 \
    -ours {
        scopeBench::trigger
        scopecore::deliverPending
    } -plain {
        scopeBench::trigger
        ::VELK::digitizer readEvents $scopeBench::board slaveTerminatedBLT 1
    } -setup scopeBench::openBoard -cleanup scopecore::closeBoard

bench::compare "scope readout, injected transfers" -plainName readEvents \
    -unit events/s -items $scopeBench::events -goal 0.5 -repeat 5 \
    -ours {
        velksim::inject $scopeBench::handle $scopeBench::bytes
        scopecore::deliverPending
    } -plain {
        velksim::inject $scopeBench::handle $scopeBench::bytes
        ::VELK::digitizer readEvents $scopeBench::board slaveTerminatedBLT 1
    } -setup scopeBench::openBoard -cleanup scopecore::closeBoard
