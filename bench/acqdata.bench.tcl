# The Python reader acqdata against VELK::binaryin on a file of 100,000
# events of 1,024 samples (208 MB): records and megabytes per second of
# each, where acqdata must be the faster; and, for information, the time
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

proc acqdataBench::readRates {} {
    variable path
    variable python
    variable events
    if {$python eq ""} {
        return [dict create value "no python3 with numpy" met 0]
    }
    writeFile
    set megabytes [expr {[file size $path] / 1e6}]
    set seconds [python {
import sys, time, acqdata
start = time.perf_counter()
count = sum(1 for record in acqdata.read(sys.argv[1]))
print(time.perf_counter() - start)
} $path]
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
bench::measure "acqdata.export of 100000 1024-sample events" -goal "-" -run acqdataBench::exportTimes
