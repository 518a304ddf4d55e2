# Benchmark harness. Sources every bench/*.bench.tcl; each declares its
# comparisons with bench::compare. Every comparison times our command and
# the plain-Tcl way of doing the same work in alternating rounds of one run,
# and the harness prints one table: throughput of each side (median of the
# rounds), their ratio, the goal, the least throughput asked of our side (if
# any), and whether both are met.
#
# Environment: ACQBRIDGE_PKG_DIR names the built packages; ACQBRIDGE_BENCH_TMP
# a folder for the data files the benchmarks write (default: ./bench-tmp);
# ACQBRIDGE_BENCH_ONLY the benchmark files to run (default: all).
lappend auto_path $env(ACQBRIDGE_PKG_DIR)

namespace eval bench {
    variable comparisons {}
    variable measurements {}
    variable root [file dirname [file dirname [file normalize [info script]]]]
    variable tmp [expr {[info exists ::env(ACQBRIDGE_BENCH_TMP)]
        ? $::env(ACQBRIDGE_BENCH_TMP) : [file join [pwd] bench-tmp]}]
    variable defaults {-rounds 9 -repeat 1 -setup {} -cleanup {} -plainName {plain Tcl} -floor 0 -ownTime {}}
    variable columns {
        {benchmark %-52s} {ours %18s} {"compared with" %28s} {ratio %6s} {goal %5s}
        {"at least" %16s} {met? %4s}
    }
    variable measureColumns {
        {measurement %-40s} {value %-50s} {goal %-16s} {met? %4s}
    }
}

# Declares a comparison. Options: -unit (what is counted, e.g. records/s),
# -items (how many of them one run of a script processes), -ours and
# -plain (scripts run at global level), -plainName (what the plain side
# is, "plain Tcl" unless said), -goal (the least ratio of our throughput
# to the plain one; empty for a comparison shown for information only), -floor (the least throughput of our side, 0 for none),
# -rounds, -repeat (runs of a script timed together in one round, for
# scripts that take well under a millisecond), -setup and -cleanup (run
# once before and after the rounds), -ownTime (the sides, ours and/or plain,
# whose script answers its own time in microseconds, leaving out a start-up
# that is not part of what is measured).
proc bench::compare {name args} {
    variable comparisons
    variable defaults
    lappend comparisons [dict merge $defaults $args [list -name $name]]
}

# Declares a measurement without a plain-Tcl counterpart (latencies,
# processor load). -run is a script, run at global level, that answers a
# dictionary: value (the text shown) and met (a boolean); -goal is text.
proc bench::measure {name args} {
    variable measurements
    lappend measurements [dict merge {-goal {}} $args [list -name $name]]
}

# A path in the benchmarks' data folder.
proc bench::dataFile {name} {
    variable tmp
    file mkdir $tmp
    file join $tmp $name
}

# Mean time of one run, over count runs.
proc bench::microseconds {script {count 1}} {
    lindex [uplevel #0 [list time $script $count]] 0
}

# The time of one run of a comparison's side, in microseconds.
proc bench::timeSide {comparison side} {
    if {$side in [dict get $comparison -ownTime]} {
        return [uplevel #0 [dict get $comparison -$side]]
    }
    microseconds [dict get $comparison -$side] [dict get $comparison -repeat]
}

proc bench::median {values} {
    lindex [lsort -real $values] [expr {[llength $values] / 2}]
}

# Runs one comparison: a warm-up of each side, then rounds in which the two
# sides take turns going first. Gives the table row.
proc bench::run {comparison} {
    dict with comparison {}
    uplevel #0 ${-setup}
    set times {ours {} plain {}}
    foreach side {ours plain} { timeSide $comparison $side }
    for {set round 0} {$round < ${-rounds}} {incr round} {
        set order [expr {$round % 2 ? {plain ours} : {ours plain}}]
        foreach side $order {
            dict lappend times $side [timeSide $comparison $side]
        }
    }
    uplevel #0 ${-cleanup}
    set ours [expr {${-items} * 1e6 / [median [dict get $times ours]]}]
    set plain [expr {${-items} * 1e6 / [median [dict get $times plain]]}]
    set ratio [expr {$ours / $plain}]
    set met [expr {(${-goal} eq "" || $ratio >= ${-goal}) && $ours >= ${-floor}}]
    list ${-name} [rate $ours ${-unit}] "${-plainName}: [rate $plain ${-unit}]" [format %.2f $ratio] \
        [expr {${-goal} eq "" ? "-" : [format %.3g ${-goal}]}] \
        [expr {${-floor} ? [rate ${-floor} ${-unit}] : "-"}] [expr {$met ? "yes" : "no"}]
}

proc bench::rate {perSecond unit} {
    format "%.0f %s" $perSecond $unit
}

proc bench::runMeasurement {measurement} {
    set answer [uplevel #0 [dict get $measurement -run]]
    list [dict get $measurement -name] [dict get $answer value] [dict get $measurement -goal] \
        [expr {[dict get $answer met] ? "yes" : "no"}]
}

# Prints rows under a header; layout is a list of {title format} columns,
# the comparison table's by default.
proc bench::printTable {rows {layout {}}} {
    variable columns
    if {$layout eq {}} {
        set layout $columns
    }
    set header {}
    set formats {}
    foreach column $layout {
        lassign $column title format
        lappend header [format $format $title]
        lappend formats $format
    }
    puts [join $header " "]
    puts [string repeat - [string length [join $header " "]]]
    foreach row $rows {
        puts [join [lmap value $row format $formats {format $format $value}] " "]
    }
}

# ACQBRIDGE_BENCH_ONLY=<name> runs only bench/<name>.bench.tcl (a glob pattern).
set only [expr {[info exists env(ACQBRIDGE_BENCH_ONLY)] ? $env(ACQBRIDGE_BENCH_ONLY) : "*"}]
foreach file [lsort [glob -directory [file join $bench::root bench] $only.bench.tcl]] {
    source $file
}
bench::printTable [lmap comparison $bench::comparisons {bench::run $comparison}]
if {[llength $bench::measurements]} {
    puts ""
    bench::printTable [lmap measurement $bench::measurements {bench::runMeasurement $measurement}] \
        $bench::measureColumns
}
