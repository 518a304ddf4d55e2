# Helpers for the readout suites: raw "xx316" events, calibration flashes
# of simulated xx316 boards, and what the library still has handed out.
namespace eval readoututil {
    namespace export leftOut packRun groupBlock x316Event constantRuns writeCalibration floats
}

# Read buffers and decoded events the library handed out and has not had back.
proc readoututil::leftOut {} {
    set memory [velksim::memory]
    list [dict get $memory buffers] [dict get $memory events]
}

# Eight 12-bit values packed into three little-endian words.
proc readoututil::packRun {values} {
    lassign $values v0 v1 v2 v3 v4 v5 v6 v7
    binary format i3 [list \
        [expr {$v0 | $v1 << 12 | ($v2 & 0xFF) << 24}] \
        [expr {$v2 >> 8 | $v3 << 4 | $v4 << 16 | ($v5 & 0xF) << 28}] \
        [expr {$v5 >> 4 | $v6 << 8 | $v7 << 20}]]
}

# A group block: runs is a list of runs, each the eight channels' samples;
# with trigger samples, the group carries trigger data (as many words as
# bits 3 to 11 of the channel word count give).
proc readoututil::groupBlock {runs timeTag {startCell 0} {trigger {}}} {
    set channels [join [lmap run $runs { packRun $run }] ""]
    set channelWords [expr {[string length $channels] / 4}]
    set groupWord [expr {$channelWords | $startCell << 20}]
    set triggerBytes ""
    if {[llength $trigger]} {
        set groupWord [expr {$groupWord | 0x1000}]
        for {set s 0} {$s < [llength $trigger]} {incr s 8} {
            append triggerBytes [packRun [lrange $trigger $s [expr {$s + 7}]]]
        }
        set triggerWords [expr {$channelWords >> 3 & 0x1FF}]
        set triggerBytes [string range $triggerBytes 0 [expr {4 * $triggerWords - 1}]]
    }
    return [binary format i $groupWord]$channels$triggerBytes[binary format i $timeTag]
}

# An event of the given blocks: a dict from group number to block.
proc readoututil::x316Event {blocks} {
    set mask 0
    set body ""
    foreach group [lsort -integer [dict keys $blocks]] {
        set mask [expr {$mask | 1 << $group}]
        append body [dict get $blocks $group]
    }
    set words [expr {4 + [string length $body] / 4}]
    return [binary format i4 [list $words $mask 0 0]]$body
}

# count runs in which channel ch holds value + ch.
proc readoututil::constantRuns {count value} {
    lrepeat $count [lmap ch {0 1 2 3 4 5 6 7} { expr {$value + $ch} }]
}

# Writes a calibration into every group's flash of board h: every cell
# offset `cell` and sample offset `sample` (both -128 to 126), and cell
# times `times` apart (0 gives equal times, a full turn per sample).
proc readoututil::writeCalibration {h {cell 0} {sample 0} {times 0.2}} {
    set cellPage [binary format c256s4 [lrepeat 256 $cell] {0 0 0 0}]
    set samplePage [binary format c256s4 [lrepeat 256 $sample] {0 0 0 0}]
    foreach group {0 1 2 3} {
        set base [expr {(($group & 1) + 2) * 1024}]
        for {set page 0} {$page < 36} {incr page} {
            velksim::flash $h $group [expr {$base + $page}] $cellPage
            velksim::flash $h $group [expr {$base + 64 + $page}] $samplePage
        }
        for {set k 0} {$k < 16} {incr k} {
            set floats [lmap i [lrange $readoututil::cells 0 63] { expr {$times * (64 * $k + $i)} }]
            velksim::flash $h $group [expr {$base + 160 + $k}] [binary format r64s4 $floats {0 0 0 0}]
        }
    }
}
set readoututil::cells {}
for {set i 0} {$i < 1024} {incr i} { lappend readoututil::cells $i }

# The floats of an entry's byte array.
proc readoututil::floats {entry} {
    binary scan [lindex $entry 2] r* values
    return $values
}
