# Records streamed from 4 producer processes into one collector
# (python3 -m acqdata.collect, which writes and fsyncs the run's file), in
# MB/s of record bytes, against the link's limit: a bare PUSH/PULL loop moving
# the same bytes in messages of the streams' batch size, with no numbering,
# acknowledgements or file. The goal is 0.7 of it. Shown too, for
# information, where the rest goes:
# - the run file kept in memory (/dev/shm, where a sync costs nothing),
#   against the same bare loop: what the disk costs the stream;
# - the run file on disk against one process writing the same bytes there and
#   syncing them as often as the collector commits (every 50 ms): the disk's
#   own limit;
# - the same 4 producers writing the same records each to a local file of its
#   own (not synced).
# A stream run is timed from the moment the collector listens (its Python
# start-up is once per run, not a rate) until it has renamed the finished file
# and exited; medians of rounds, the two sides taking turns.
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
# for files) to the end of the last process. The run file goes into folder,
# or the benchmarks' data folder when none is given.
proc streamBench::run {mode {folder ""}} {
    variable producers
    variable records
    variable perWrite
    variable writer
    variable python
    set run [expr {$folder eq "" ? [bench::dataFile stream-run.dat] : [file join $folder stream-run.dat]}]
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

# A memory-backed folder for the run file, or "" where the system has none.
proc streamBench::memoryFolder {} {
    set folder /dev/shm/acqbridge-bench-[pid]
    if {![file isdirectory /dev/shm] || [catch {file mkdir $folder}]} { return "" }
    return $folder
}

# One process writing the bytes of a run to a file in batches, synced every
# 50 ms and at the end; answers the microseconds from its first write.
proc streamBench::syncedWrites {} {
    variable python
    variable batchBytes
    variable megabytes
    set path [bench::dataFile stream-synced.dat]
    set script {
import os, sys, time
path, total, batch = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
chunk = os.urandom(batch)
start = last = time.monotonic()
with open(path, "wb") as out:
    written = 0
    while written < total:
        out.write(chunk)
        written += batch
        if time.monotonic() - last >= 0.05:
            out.flush(); os.fsync(out.fileno()); last = time.monotonic()
    out.flush(); os.fsync(out.fileno())
print(int((time.monotonic() - start) * 1e6))
}
    set elapsed [exec $python -c $script $path [expr {wide($megabytes * 1e6)}] $batchBytes]
    file delete $path
    return $elapsed
}

set streamBench::pushPull {benchpushpull $streamBench::producers $streamBench::batchBytes \
    [expr {$streamBench::records * $streamBench::recordBytes / $streamBench::batchBytes}]}

bench::compare "4 producers into one collector, 1024-sample events" \
    -unit MB/s -items $streamBench::megabytes -goal 0.7 -rounds 5 -plainName "bare PUSH/PULL loop" \
    -ownTime ours -ours {streamBench::run connect} -plain $streamBench::pushPull

set streamBench::inMemory [streamBench::memoryFolder]
if {$streamBench::inMemory ne ""} {
    bench::compare "4 producers into one collector, run file in memory" \
        -unit MB/s -items $streamBench::megabytes -goal {} -rounds 3 -plainName "bare PUSH/PULL loop" \
        -ownTime ours -ours {streamBench::run connect $streamBench::inMemory} -plain $streamBench::pushPull \
        -cleanup {file delete -force $streamBench::inMemory}
}

bench::compare "4 producers into one collector, against the disk" \
    -unit MB/s -items $streamBench::megabytes -goal {} -rounds 3 -plainName "one process writing, synced" \
    -ownTime {ours plain} -ours {streamBench::run connect} -plain {streamBench::syncedWrites}

bench::compare "4 producers into one collector, against local files" \
    -unit MB/s -items $streamBench::megabytes -goal {} -rounds 3 -plainName "4 processes writing files" \
    -ownTime {ours plain} -ours {streamBench::run connect} \
    -plain {streamBench::run file} \
    -cleanup {file delete {*}[glob -nocomplain [bench::dataFile stream-file*.dat]]}
