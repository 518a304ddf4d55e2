# Records streamed from 4 producer processes into one collector
# (python3 -m acqdata.collect, which writes and fsyncs the run's file), in
# MB/s of record bytes, against the physical limit: a bare PUSH/PULL loop
# moving the same bytes in messages of the streams' batch size, with no
# numbering, acknowledgements or file. The goal is 0.7 of it. Shown too, for
# information: the same 4 producers writing the same records each to a local
# file of its own. A stream run is timed from the moment the collector
# listens (its Python start-up is once per run, not a rate) until it has
# renamed the finished file and exited; the median of 5 rounds is shown.
# Needs a build with streams (ZeroMQ).
if {![info exists env(ACQBRIDGE_BENCH_PUSHPULL)] || $env(ACQBRIDGE_BENCH_PUSHPULL) eq ""} {
    return
}
load $env(ACQBRIDGE_BENCH_PUSHPULL) Benchpushpull

namespace eval streamBench {
    variable producers 4
    variable records 100000          ;# per producer: 208 MB each
    variable perWrite 8
    variable recordBytes [expr {8 + 36 + 2 * 1024}]
    variable batchBytes 262144
    variable megabytes [expr {$producers * $records * $recordBytes / 1e6}]
    variable writer [file join [file dirname [info script]] streamwriter.tcl]
    variable python [expr {[info exists ::env(ACQBRIDGE_PYTHON)] ? $::env(ACQBRIDGE_PYTHON) : "python3"}]
}

# A port on the loopback interface that nothing listens on now.
proc streamBench::freePort {} {
    set server [socket -server {} -myaddr 127.0.0.1 0]
    set port [lindex [fconfigure $server -sockname] 2]
    close $server
    return $port
}

# Runs the producers (and the collector, for streams) and waits for all;
# answers the microseconds from the collector's being ready (or the start,
# for files) to the end of the last process.
proc streamBench::run {mode} {
    variable producers
    variable records
    variable perWrite
    variable writer
    variable python
    set run [bench::dataFile stream-run.dat]
    file delete $run $run.part $run.part.state
    set endpoint tcp://127.0.0.1:[freePort]
    set env [list env PYTHONPATH=[file join $::bench::root python]]
    if {$mode eq "connect"} {
        set collector [open |[list {*}$env $python -m acqdata.collect --bind $endpoint --sources $producers \
            --out $run 2>@1] r]
        # Ready to take the producers before they start.
        while {[gets $collector line] >= 0 && ![string match "*listening*" $line]} {}
    }
    set started [clock microseconds]
    set children {}
    for {set i 1} {$i <= $producers} {incr i} {
        set target [expr {$mode eq "file" ? [bench::dataFile stream-file$i.dat] : $endpoint}]
        lappend children [open |[list [info nameofexecutable] $writer $mode $target $i $records $perWrite 2>@1] r]
    }
    foreach child $children {
        set output [read $child]
        if {[catch {close $child}]} { error "a producer failed: $output" }
    }
    if {$mode eq "connect"} {
        set output [read $collector]
        if {[catch {close $collector}]} { error "the collector failed: $output" }
    }
    set elapsed [expr {[clock microseconds] - $started}]
    file delete $run
    return $elapsed
}

bench::compare "4 producers into one collector, 1024-sample events" \
    -unit MB/s -items $streamBench::megabytes -goal 0.7 -rounds 5 -plainName "bare PUSH/PULL loop" \
    -ownTime ours -ours {streamBench::run connect} \
    -plain {benchpushpull $streamBench::producers $streamBench::batchBytes \
        [expr {$streamBench::records * $streamBench::recordBytes / $streamBench::batchBytes}]}

bench::compare "4 producers into one collector, against local files" \
    -unit MB/s -items $streamBench::megabytes -goal {} -rounds 5 -plainName "4 processes writing files" \
    -ownTime {ours plain} -ours {streamBench::run connect} \
    -plain {streamBench::run file} \
    -cleanup {file delete {*}[glob -nocomplain [bench::dataFile stream-file*.dat]]}
