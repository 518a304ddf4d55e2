# Event readout: readEvents316 on full xx316 events (four groups of 1024
# samples with their trigger channels), 18 and 1 a call, against the bare C++
# transfer, walk, decoding and corrections (serial), and against the memory
# floor of its data; and readEvents against the same library walk without
# Tcl values. Each run of a readout, ours or bare, queues one simulated
# block (about 1 MB, or one event's 55 KB) on the board and transfers it.
package require velkdigitizer
package require velksim
source [file join $bench::root tests readoututil.tcl]
load $::env(ACQBRIDGE_READOUT_BENCH) Readoutbench

namespace eval readoutBench {
    variable dgtz ::VELK::digitizer
}

# A realistic group: a pulse near sample 500 on every channel, a little
# noise, and the trigger channel's logic pulse.
proc readoutBench::fullGroup {group} {
    set runs {}
    for {set k 0} {$k < 1024} {incr k} {
        set pulse [expr {800 * exp(-pow(($k - 500) / 8.0, 2) / 2)}]
        lappend runs [lmap ch {0 1 2 3 4 5 6 7} {
            expr {int(2000 + $pulse + 40 * $ch + 4 * rand())}
        }]
    }
    set trigger [lmap k $::readoututil::cells { expr {$k >= 500 && $k < 540 ? 1200 : 2000} }]
    readoututil::groupBlock $runs $group [expr {101 * $group}] $trigger
}

proc readoutBench::x316Transfer {events} {
    expr {srand(3)}
    set blocks [dict create]
    foreach group {0 1 2 3} {
        dict set blocks $group [fullGroup $group]
    }
    string repeat [readoututil::x316Event $blocks] $events
}

# An event of the simulated library's format with all 64 channels of 1024 samples.
proc readoutBench::libraryTransfer {events} {
    set slot [binary format i 1024][binary format s1024 [lrange $::readoututil::cells 0 1023]]
    set body [string repeat $slot 64]
    set event [binary format i6 [list [expr {6 + [string length $body] / 4}] 0 0 0xFF 0 0]]$body
    string repeat $event $events
}

velksim::reset
velksim::profile vme316
set readoutBench::x316Board [$readoutBench::dgtz open usb 0]
set readoutBench::x316Handle [lindex [velksim::boards] end]
foreach events {18 1} {
    set readoutBench::x316Data($events) [readoutBench::x316Transfer $events]
}
set readoutBench::x316MB [expr {[string length $readoutBench::x316Data(18)] / 18e6}]
# Both sides read the board's calibration before the rounds.
velksim::inject $readoutBench::x316Handle $readoutBench::x316Data(1)
$readoutBench::dgtz readEvents316 $readoutBench::x316Board slaveTerminatedBLT
velksim::inject $readoutBench::x316Handle $readoutBench::x316Data(1)
readoutbench::x316 $readoutBench::x316Handle 0

# 18 events a call in events/s and MB/s, which our side reads on its
# readout threads and the bare loop serially, so ours should be 1.3 times
# as fast; one event a call, as an
# application reading at every interrupt does, in events/s, where our side
# should stay within 1.5 times the bare loop's time.
foreach {events unit perEvent repeat goal floor} [list \
        18 events/s 1 1 1.3 10000 \
        18 MB/s $readoutBench::x316MB 1 1.3 0 \
        1 events/s 1 20 0.67 0] {
    bench::compare "readEvents316, $events full xx316 event[expr {$events > 1 ? "s" : ""}] a call ($unit)" \
        -unit $unit -items [expr {$events * $perEvent}] -goal $goal -repeat $repeat -rounds 31 \
        -floor $floor -plainName "bare C++" \
        -ours [string map [list @events $events] {
            velksim::inject $readoutBench::x316Handle $readoutBench::x316Data(@events)
            $readoutBench::dgtz readEvents316 $readoutBench::x316Board slaveTerminatedBLT
        }] \
        -plain [string map [list @events $events] {
            velksim::inject $readoutBench::x316Handle $readoutBench::x316Data(@events)
            readoutbench::x316 $readoutBench::x316Handle 0
        }]
}

# How far the readout of 18 events a call is from the memory traffic it
# cannot avoid (the packed bytes read, the floats written, about 3.5 us an
# event), shown for information.
bench::compare "readEvents316, 18 full xx316 events a call, against the memory floor" \
    -unit events/s -items 18 -goal {} -rounds 31 -plainName "memory floor" \
    -ours {
        velksim::inject $readoutBench::x316Handle $readoutBench::x316Data(18)
        $readoutBench::dgtz readEvents316 $readoutBench::x316Board slaveTerminatedBLT
    } \
    -plain {readoutbench::x316Floor $readoutBench::x316Data(18) 18}

velksim::profile vme64
set readoutBench::libraryBoard [$readoutBench::dgtz open usb 1]
set readoutBench::libraryHandle [lindex [velksim::boards] end]
# Seven events (917 KB) a call and one event (131 KB) a call.
foreach {events repeat} {7 1 1 5} {
    set readoutBench::libraryData($events) [readoutBench::libraryTransfer $events]
    bench::compare "readEvents, $events event[expr {$events > 1 ? "s" : ""}] of 64 x 1024 samples a call" \
        -unit MB/s -items [expr {$events * 64 * 2048 / 1e6}] -goal 0.67 -repeat $repeat -rounds 31 \
        -floor [expr {$events > 1 ? 1000 : 0}] -plainName "bare C++" \
        -ours [string map [list @events $events] {
            velksim::inject $readoutBench::libraryHandle $readoutBench::libraryData(@events)
            $readoutBench::dgtz readEvents $readoutBench::libraryBoard slaveTerminatedBLT 8
        }] \
        -plain [string map [list @events $events] {
            velksim::inject $readoutBench::libraryHandle $readoutBench::libraryData(@events)
            readoutbench::library $readoutBench::libraryHandle 0 8
        }]
}
