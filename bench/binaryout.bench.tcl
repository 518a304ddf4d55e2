# VELK::binaryout write of 1,024-sample events given as byte arrays (as
# readEvents answers them), against the physical limit: a bare C loop making
# the same write calls, one per record, with bytes it already holds. It must
# reach at least half the loop's rate. Shown too, for information: the same
# events with their samples as lists of integers.
package require velkdigitizer

namespace eval binaryoutBench {
    variable records 20000
    variable path [bench::dataFile written-1024.dat]
    variable event [dict create type data eventid 1 digitizerid 1 settingsid 1 timestamp 1000 \
        timeofday 1700000000000000 shift 0 channel 3 numsamples 1024 \
        samples [binary format s1024 [lmap i [lrepeat 1024 0] {expr {8000 + int(rand() * 16)}}]]]
    variable listEvent [dict replace $event samples [lmap i [lrepeat 1024 0] {expr {8000 + int(rand() * 16)}}]]
}

proc binaryoutBench::writeAll {record} {
    variable records
    variable path
    set handle [VELK::binaryout open $path]
    for {set i 0} {$i < $records} {incr i} {
        VELK::binaryout write $handle $record
    }
    VELK::binaryout close $handle
}

# The bytes VELK::binaryout writes for one event, as the bare loop writes them.
proc binaryoutBench::recordBytes {} {
    variable path
    variable event
    set handle [VELK::binaryout open $path]
    VELK::binaryout write $handle $event
    VELK::binaryout close $handle
    set f [open $path rb]
    set bytes [read $f]
    close $f
    return $bytes
}

load $env(ACQBRIDGE_BENCH_WRITELOOP) Benchwriteloop

bench::compare "VELK::binaryout write, 1024-sample byte arrays" \
    -unit records/s -items $binaryoutBench::records -goal 0.5 -plainName "bare C writes" \
    -setup {set binaryoutBench::bytes [binaryoutBench::recordBytes]} \
    -ours {binaryoutBench::writeAll $binaryoutBench::event} \
    -plain {benchwriteloop $binaryoutBench::path $binaryoutBench::bytes $binaryoutBench::records}

bench::compare "VELK::binaryout write, 1024-sample lists" \
    -unit records/s -items $binaryoutBench::records -goal {} -plainName "bare C writes" \
    -ours {binaryoutBench::writeAll $binaryoutBench::listEvent} \
    -plain {benchwriteloop $binaryoutBench::path $binaryoutBench::bytes $binaryoutBench::records} \
    -cleanup {file delete $binaryoutBench::path}
