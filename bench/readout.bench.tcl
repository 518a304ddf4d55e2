# Event readout: readEvents316 on full xx316 events (four groups of 1024
# samples with their trigger channels), 18 and 1 a call, against the bare C++
# transfer, walk, decoding and corrections (serial), and against the memory
# floor of its data; with a real board's calibration, against the
# corrections' plain transcription (serial, -O2), the bare loop against
# itself with the simulator's calibration, for records of 128 to 1024
# samples, with the processor time of the calling thread and of the readout
# threads, and on two processors; and readEvents against the same library
# walk without Tcl values. Each run of a readout, ours or bare, queues one
# simulated block (about 1 MB, or one event's 55 KB) on the board and
# transfers it.
source [file join $bench::root bench x316data.tcl]
load $::env(ACQBRIDGE_READOUT_BENCH) Readoutbench

namespace eval readoutBench {
    variable dgtz ::VELK::digitizer
    variable reader [file join $::bench::root bench readoutreader.tcl]
}

proc readoutBench::x316Transfer {events} {
    x316Data::transfer $events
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

# ---- a real board's calibration -----------------------------------------
foreach samples {128 256 512 1024} {
    set readoutBench::sizedData($samples) [x316Data::transfer 18 $samples]
}

# Opens the board with a real board's calibration (again: the measurements
# run after every benchmark's comparisons, which may have reset the
# simulator) and has both sides read its tables.
proc readoutBench::openReal {} {
    variable dgtz
    variable realBoard
    variable realHandle
    if {[info exists realBoard]} {
        catch {$dgtz close $realBoard}
    }
    lassign [x316Data::openRealistic 2] realBoard realHandle
    velksim::inject $realHandle $::readoutBench::x316Data(1)
    $dgtz readEvents316 $realBoard slaveTerminatedBLT
    velksim::inject $realHandle $::readoutBench::x316Data(1)
    readoutbench::x316 $realHandle 0
}
readoutBench::openReal

# Reads the realistic board's transfer of 18 events of `samples` samples,
# ours or one of the bare loops.
proc readoutBench::readReal {how {samples 1024}} {
    variable dgtz
    variable realBoard
    variable realHandle
    variable sizedData
    velksim::inject $realHandle $sizedData($samples)
    switch $how {
        ours  { $dgtz readEvents316 $realBoard slaveTerminatedBLT }
        bare  { readoutbench::x316 $realHandle 0 }
        plain { readoutbench::plainX316 $realHandle 0 }
    }
}

# 18 full events a call against the plain serial reference: at least 4
# times as fast.
bench::compare "readEvents316, 18 full events a call, real board's tables" \
    -unit events/s -items 18 -goal 4 -rounds 31 -plainName "plain serial C" \
    -ours {readoutBench::readReal ours} -plain {readoutBench::readReal plain}
# The bare serial loop with the real board's tables, whose samples lie
# cells off the grid, against the same with the simulator's, whose lie
# near it: resampling off the grid should cost no more (within a tenth).
bench::compare "bare C++ serial, 18 full events, real board's tables against the simulator's" \
    -unit events/s -items 18 -goal 0.9 -rounds 31 -plainName "simulator's tables" \
    -ours {readoutBench::readReal bare} \
    -plain {
        velksim::inject $readoutBench::x316Handle $readoutBench::x316Data(18)
        readoutbench::x316 $readoutBench::x316Handle 0
    }
# Records of 128 to 1024 samples, 18 events a call, against the bare
# serial loop: short records go to the readout threads too.
foreach samples {128 256 512 1024} {
    bench::compare "readEvents316, 18 events of $samples samples a call, real tables" \
        -unit events/s -items 18 -goal 1.3 -rounds 31 -plainName "bare C++ serial" \
        -ours [list readoutBench::readReal ours $samples] -plain [list readoutBench::readReal bare $samples]
}

# Processor time in microseconds per event of `calls` runs of script: the
# calling thread's and the whole process's.
proc readoutBench::cpuPerEvent {script calls} {
    lassign [readoutbench::cpu] thread process
    for {set i 0} {$i < $calls} {incr i} {
        uplevel #0 $script
    }
    lassign [readoutbench::cpu] threadAfter processAfter
    list [expr {($threadAfter - $thread) / (18.0 * $calls)}] [expr {($processAfter - $process) / (18.0 * $calls)}]
}

# Where a readout's processor time goes, per event: the calling thread's
# (which builds the Tcl values and decodes the events no readout thread
# has begun) and the readout threads'; together at most 12 us (building
# the values) more than 1.2 times what the bare serial decoding and
# corrections take. Medians of interleaved rounds.
proc readoutBench::cpuSplit {} {
    openReal
    set rows {caller {} workers {} serial {}}
    for {set round 0} {$round < 9} {incr round} {
        lassign [cpuPerEvent {readoutBench::readReal ours} 20] caller process
        dict lappend rows caller $caller
        dict lappend rows workers [expr {$process - $caller}]
        dict lappend rows serial [lindex [cpuPerEvent {readoutBench::readReal bare} 20] 0]
    }
    dict map {name values} $rows { bench::median $values }
}
bench::measure "readEvents316, real tables: processor time per event" \
    -goal "caller + threads <= 1.2x serial + 12 us" -run {
        set split [readoutBench::cpuSplit]
        dict with split {}
        set together [expr {$caller + $workers}]
        dict create \
            value [format "caller %.1f us, threads %.1f us, serial %.1f us (%.2fx)" \
                $caller $workers $serial [expr {$together / $serial}]] \
            met [expr {$together <= 1.2 * $serial + 12}]
    }

# On two processors (taskset -c 0,1), processes reading 18 full events a
# call: one with its readout threads against one without (at least 1.3
# times as fast), and two at once with against two at once without (no
# slower). Interleaved rounds; medians of the events per second of all.
proc readoutBench::onTwoCpus {processes threads} {
    variable reader
    set children {}
    for {set i 0} {$i < $processes} {incr i} {
        set command [list env ACQBRIDGE_READOUT_THREADS=$threads taskset -c 0,1 \
            [info nameofexecutable] $reader 0.5]
        lappend children [open |$command]
    }
    tcl::mathop::+ {*}[lmap child $children {
        set rate [string trim [read $child]]
        close $child
        set rate
    }]
}

proc readoutBench::twoCpuRow {processes goal} {
    if {[catch {exec taskset -c 0,1 true}] || [llength [auto_execok env]] == 0} {
        return [dict create value "no taskset or no processors 0 and 1 here: not measured" met 1]
    }
    set rates {threads {} serial {}}
    for {set round 0} {$round < 5} {incr round} {
        dict lappend rates threads [onTwoCpus $processes 2]
        dict lappend rates serial [onTwoCpus $processes 0]
    }
    set threads [bench::median [dict get $rates threads]]
    set serial [bench::median [dict get $rates serial]]
    dict create value [format "%.0f against %.0f events/s serially: %.2fx" $threads $serial \
        [expr {$threads / $serial}]] met [expr {$threads >= $goal * $serial}]
}
bench::measure "readEvents316 on 2 processors, one readout" -goal ">= 1.3x serial" \
    -run {readoutBench::twoCpuRow 1 1.3}
bench::measure "readEvents316 on 2 processors, two at once" -goal ">= 1x serial" \
    -run {readoutBench::twoCpuRow 2 1.0}

velksim::profile vme64
set readoutBench::libraryBoard [$readoutBench::dgtz open usb 3]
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
