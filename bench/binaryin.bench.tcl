# VELK::binaryin read of a file of 1,024-sample event records, against the
# physical limit: a bare C loop making the same read calls (one per piece of a
# record, as a file still being written needs), which it may take at most 1.5
# times as long as. Shown too, for information: a plain-Tcl reader (read and
# binary scan into a dict) of the same file.
package require velkdigitizer
source [file join $bench::root tests data recordwriter.tcl]

namespace eval binaryinBench {
    variable records 4000
    variable path [bench::dataFile events-1024.dat]
}

# A digitizer-like trace: a noisy baseline with one decaying pulse.
proc binaryinBench::trace {} {
    set samples {}
    for {set i 0} {$i < 1024} {incr i} {
        set value [expr {8000 + int(rand() * 16) - 8}]
        if {$i >= 300} {
            incr value [expr {int(6000 * exp(-($i - 300) / 40.0))}]
        }
        lappend samples $value
    }
    return $samples
}

proc binaryinBench::writeEvents {} {
    variable records
    variable path
    expr {srand(1)}
    set f [open $path wb]
    for {set event 0} {$event < $records} {incr event} {
        puts -nonewline $f [recordwriter::record data [list eventid $event digitizerid 1 \
            settingsid 1 timestamp [expr {$event * 1000}] timeofday [expr {1700000000000 + $event}] \
            channel [expr {$event % 8}] samples [trace]]]
    }
    close $f
}

proc binaryinBench::readAllOurs {} {
    variable path
    set handle [VELK::binaryin open $path]
    set count 0
    while {[set record [VELK::binaryin read $handle]] ne ""} {
        incr count
    }
    VELK::binaryin close $handle
    return $count
}

# What a script would do without the command: one record per call, read
# piece by piece and decoded with binary scan into a dictionary.
proc binaryinBench::plainRecord {channel} {
    set header [read $channel 8]
    if {$header eq ""} {
        return ""
    }
    binary scan $header iuiu firstWord type
    switch -- $type {
        1 {
            binary scan [read $channel 88] iuiua20a20iuiuiuiuwiuiuii id family roc amc serial \
                revision channels bits hz maxSamples capflags vlow vhigh
            return [dict create type digitizer digitizerid $id family $family \
                ROCVersion [lindex [split $roc \0] 0] AMCVersion [lindex [split $amc \0] 0] \
                serial $serial boardRevision $revision channels $channels bits $bits hz $hz \
                maxSamples $maxSamples capflags $capflags vlow $vlow vhigh $vhigh]
        }
        2 {
            binary scan [read $channel 32] iuiuiuiuiuiuiuiu id digitizer mask code window post \
                channelMask channels
            binary scan [read $channel [expr {4 * $channels}]] iu* offsets
            binary scan [read $channel [expr {4 * $channels}]] iu* thresholds
            return [dict create type settings settingsid $id digitizerid $digitizer \
                triggermask $mask triggercode $code windowsize $window posttrigger $post \
                channelmask $channelMask channels $channels DCOffsets $offsets \
                thresholds $thresholds]
        }
        3 {
            binary scan [read $channel 36] iuiuiuiuwiiuiu id digitizer settings timestamp \
                timeofday shift channelNumber count
            binary scan [read $channel [expr {2 * $count}]] su* samples
            return [dict create type data eventid $id digitizerid $digitizer \
                settingsid $settings timestamp $timestamp timeofday $timeofday shift $shift \
                channel $channelNumber numsamples $count samples $samples]
        }
    }
    error "Invalid record type encountered during read"
}

proc binaryinBench::readAllPlain {} {
    variable path
    set channel [open $path rb]
    set count 0
    while {[set record [plainRecord $channel]] ne ""} {
        incr count
    }
    close $channel
    return $count
}

load $env(ACQBRIDGE_BENCH_READLOOP) Benchreadloop

bench::compare "VELK::binaryin read, 1024-sample events" \
    -unit records/s -items $binaryinBench::records -goal [expr {1 / 1.5}] -plainName "bare C reads" \
    -setup binaryinBench::writeEvents \
    -ours binaryinBench::readAllOurs \
    -plain {benchreadloop $binaryinBench::path}

bench::compare "VELK::binaryin read, 1024-sample events" \
    -unit records/s -items $binaryinBench::records -goal {} \
    -ours binaryinBench::readAllOurs \
    -plain binaryinBench::readAllPlain \
    -cleanup {file delete $binaryinBench::path}
