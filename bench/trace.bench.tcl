# traceToList against binary scan on the same sample buffer, and decimate
# against a plain-Tcl procedure that implements the same algorithm.
package require velkdigitizer

namespace eval traceBench {
    variable samples 100000
    variable columns 1000
}

# A digitizer-like trace of unsigned 16-bit samples: noisy baseline, pulses.
proc traceBench::makeTrace {count} {
    expr {srand(7)}
    set values {}
    for {set i 0} {$i < $count} {incr i} {
        set value [expr {8000 + int(rand() * 32) - 16}]
        if {$i % 5000 >= 1000} {
            incr value [expr {int(20000 * exp(-($i % 5000 - 1000) / 300.0))}]
        }
        lappend values $value
    }
    return $values
}

proc traceBench::indices {count} {
    set indices {}
    for {set i 0} {$i < $count} {incr i} {
        lappend indices $i
    }
    return $indices
}

# The decimation algorithm written as a script would write it.
proc traceBench::plainDecimate {trace a b c d} {
    lassign $trace xs ys
    set n [llength $ys]
    set columnXs {}
    set extremes {}
    if {$b < $a} {
        return [list $columnXs $extremes]
    }
    set i 0
    for {set p $a} {$i < $n && $p <= $b} {set p [expr {$p + 1.0}]} {
        set f [expr {($p - $a) * ($d - $c) / ($b - $a) + $c}]
        set min 4294967295.0
        set max 0.0
        while {$i < $n && $f > [lindex $xs $i]} {
            set y [lindex $ys $i]
            if {$y < $min} { set min $y }
            if {$y > $max} { set max $y }
            incr i
        }
        if {$min != 4294967295.0} {
            lappend columnXs $f $f
            lappend extremes $min $max
        }
    }
    list $columnXs $extremes
}

# The display pipeline: raw samples as a readout delivers them, turned into
# a list by traceToList, plotted against the sample index.
set traceBench::buffer [binary format su* [traceBench::makeTrace $traceBench::samples]]
set traceBench::trace [list [traceBench::indices $traceBench::samples] \
    [::VELK::digitizer traceToList $traceBench::buffer $traceBench::samples 2]]

bench::compare "traceToList, $traceBench::samples samples" -unit samples/s \
    -items $traceBench::samples -goal 1 -repeat 10 \
    -ours {::VELK::digitizer traceToList $traceBench::buffer $traceBench::samples 2} \
    -plain {binary scan $traceBench::buffer su$traceBench::samples traceBench::scanned}

bench::compare "decimate, $traceBench::samples samples into $traceBench::columns columns" \
    -unit samples/s -items $traceBench::samples -goal 30 -rounds 5 -repeat 10 \
    -ours {::VELK::digitizer decimate $traceBench::trace 0 $traceBench::columns 0 $traceBench::samples} \
    -plain {traceBench::plainDecimate $traceBench::trace 0 $traceBench::columns 0 $traceBench::samples}
