# The Python package acqdata on a file of 100,000 events of 1,024 samples
# (209 MB), 8 channels taking turns: acqdata.read against VELK::binaryin
# (records and megabytes per second, acqdata must be the faster);
# acqdata.load against numpy.fromfile with a structured type (at least
# half its speed); the HDF5 export against load plus a bare h5py write of
# the same arrays (at most 1.5 times); and, for information, the time
# python3 -m acqdata.export takes to write the file as HDF5 and as CSV.
package require velkdigitizer

namespace eval acqdataBench {
    variable events 100000
    variable path [bench::dataFile acqdata-100000x1024.dat]
    variable python [expr {[info exists ::env(ACQBRIDGE_PYTHON)] ? $::env(ACQBRIDGE_PYTHON) : ""}]
}

# The file, written once for both measurements; removed by the last.
proc acqdataBench::writeFile {} {
    variable events
    variable path
    if {[file exists $path]} return
    set event [dict create type data eventid 0 digitizerid 0 settingsid 0 timestamp 0 timeofday 0 \
        shift 0 channel 0 numsamples 1024 \
        samples [binary format s1024 [lmap i [lrepeat 1024 0] {expr {8000 + int(rand() * 16)}}]]]
    set handle [VELK::binaryout open $path]
    for {set i 0} {$i < $events} {incr i} {
        dict set event eventid $i
        dict set event channel [expr {$i % 8}]
        VELK::binaryout write $handle $event
    }
    VELK::binaryout close $handle
}

# Runs a Python snippet with the source tree's acqdata; answers its output.
proc acqdataBench::python {script args} {
    variable python
    set ::env(PYTHONPATH) [file join $::env(ACQBRIDGE_SOURCE_DIR) python]
    try {
        exec $python -c $script {*}$args
    } finally {
        unset ::env(PYTHONPATH)
    }
}

# The Python measurements, made once by acqdata_bench.py (interleaved
# rounds, best of each): a dict of seconds by name.
proc acqdataBench::pythonTimes {} {
    variable path
    variable times
    if {![info exists times]} {
        writeFile
        set times [python {import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name="__main__")} \
            [file join $::env(ACQBRIDGE_SOURCE_DIR) bench acqdata_bench.py] $path 1024 5]
    }
    return $times
}

proc acqdataBench::readRates {} {
    variable path
    variable python
    variable events
    if {$python eq ""} {
        return [dict create value "no python3 with numpy" met 0]
    }
    writeFile
    set megabytes [expr {[file size $path] / 1e6}]
    set seconds [dict get [pythonTimes] read]
    set started [clock microseconds]
    set handle [VELK::binaryin open $path]
    while {[VELK::binaryin read $handle] ne ""} {}
    VELK::binaryin close $handle
    set tclSeconds [expr {([clock microseconds] - $started) / 1e6}]
    dict create met [expr {$seconds < $tclSeconds}] value [format \
        "acqdata %.0f rec/s %.0f MB/s; binaryin %.0f rec/s %.0f MB/s" \
        [expr {$events / $seconds}] [expr {$megabytes / $seconds}] \
        [expr {$events / $tclSeconds}] [expr {$megabytes / $tclSeconds}]]
}

# acqdata.load against numpy.fromfile with a structured type on the same
# file: load must take at most twice as long.
proc acqdataBench::loadRate {} {
    variable python
    if {$python eq ""} {
        return [dict create value "no python3 with numpy" met 0]
    }
    set times [pythonTimes]
    set share [expr {[dict get $times fromfile] / [dict get $times load]}]
    dict create met [expr {$share >= 0.5}] value [format \
        "fromfile %.3f s, load %.3f s, read %.3f s: load at %.2f of fromfile" \
        [dict get $times fromfile] [dict get $times load] [dict get $times read] $share]
}

# The HDF5 export against load plus a bare h5py write of the same arrays.
proc acqdataBench::exportRatio {} {
    variable python
    if {$python eq ""} {
        return [dict create value "no python3 with h5py" met 0]
    }
    set times [pythonTimes]
    set floor [expr {[dict get $times load] + [dict get $times bare]}]
    set ratio [expr {[dict get $times export] / $floor}]
    dict create met [expr {$ratio <= 1.5}] value [format \
        "export %.3f s; load + bare h5py write %.3f s: %.2fx" [dict get $times export] $floor $ratio]
}

proc acqdataBench::exportTimes {} {
    variable path
    variable python
    if {$python eq ""} {
        return [dict create value "no python3 with h5py" met 0]
    }
    writeFile
    set times {}
    foreach {form options out} [list HDF5 {} $path.h5 CSV --csv $path.csv] {
        set started [clock microseconds]
        python {import sys, runpy; sys.argv = ["export"] + sys.argv[1:]; runpy.run_module("acqdata.export", run_name="__main__")} \
            {*}$options $path $out
        lappend times [format "%s %.1f s" $form [expr {([clock microseconds] - $started) / 1e6}]]
        file delete -force $out
    }
    file delete $path
    dict create value [join $times ", "] met 1
}

bench::measure "acqdata read vs VELK::binaryin, 100000 events" -goal "acqdata faster" \
    -run acqdataBench::readRates
bench::measure "acqdata.load vs numpy.fromfile structured" -goal ">= 0.5 of fromfile" \
    -run acqdataBench::loadRate
bench::measure "HDF5 export vs load + bare h5py write" -goal "<= 1.5x" -run acqdataBench::exportRatio
bench::measure "acqdata.export of 100000 1024-sample events" -goal "-" -run acqdataBench::exportTimes
