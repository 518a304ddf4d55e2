# A short acquisition: opens a board, shows what it is, applies a typical
# set-up and reads it back, acquires a few triggered events, prints a summary
# of each channel of the last event (baseline, peak and when it came), stops
# and closes. Boards of the xx316 family are read with readEvents316, which
# answers samples corrected with the board's own calibration. An event's mask
# is labelled by what its bits stand for: channels, or groups of channels on
# boards with groups.
#
#   tclsh examples/demo.tcl ?type link ?node? ?vme-address??
#
# With the build's simulated board (the default), `make demo` runs it as is:
# once on an ordinary 64-channel board and once on an xx316 board.

if {[info exists env(ACQBRIDGE_PKG_DIR)]} {
    lappend auto_path $env(ACQBRIDGE_PKG_DIR)
}
package require velkdigitizer

set dgtz ::VELK::digitizer
set triggers 3

proc showBoard {board} {
    global dgtz
    lassign [$dgtz getInfo $board] model channels formFactor family roc amc serial revision bits
    puts [format "%s: %d channels, %s, family %s, %d bits, serial %d, revision %d" \
              $model $channels $formFactor $family $bits $serial $revision]
    return [list $channels $family]
}

# The channels behind one bit of an event's mask: a group's on boards with
# groups (the bits of a group's channel mask after a reset), else 1.
proc groupSize {board} {
    global dgtz
    if {[catch {$dgtz getChannelGroupMask $board 0} mask] || $mask == 0} {
        return 1
    }
    string length [string map {0 ""} [format %b [expr {$mask & 0xFFFFFFFF}]]]
}

# 1024-sample records with 20% after the trigger, the first four channels
# (on boards with groups: group 0, and its first four channels), software
# triggers, one threshold and offset per channel.
proc configure {board groupSize} {
    global dgtz
    set enabled {0 1 2 3}
    $dgtz setRecordLength $board 1024
    $dgtz setPostTrigger $board 20
    if {$groupSize > 1} {
        $dgtz setGroupEnables $board 0x1
        $dgtz setChannelGroupMask $board 0 0xF
    } else {
        $dgtz setChannelEnables $board 0xF
    }
    $dgtz setSwTriggerMode $board acq
    $dgtz setAcquisitionMode $board software
    $dgtz setIOLevel $board nim
    foreach ch $enabled {
        $dgtz setChannelDCOffset $board $ch [expr {0x8000 + 0x400 * $ch}]
        $dgtz setChannelTriggerThreshold $board $ch [expr {2000 + 100 * $ch}]
    }
    puts [format "  %-18s %s" "record length" [$dgtz getRecordLength $board]]
    puts [format "  %-18s %s" "post trigger (%)" [$dgtz getPostTrigger $board]]
    puts [format "  %-18s %s" "software trigger" [$dgtz getSwTriggerMode $board]]
    puts [format "  %-18s %s" "acquisition mode" [$dgtz getAcquisitionMode $board]]
}

# Baseline: the mean of the first 100 samples; peak: the sample farthest from
# it, and its position.
proc summary {samples} {
    set head [lrange $samples 0 99]
    set baseline [expr {[tcl::mathop::+ {*}$head] / double([llength $head])}]
    set peak $baseline
    set at 0
    set i 0
    foreach value $samples {
        if {abs($value - $baseline) > abs($peak - $baseline)} {
            set peak $value
            set at $i
        }
        incr i
    }
    list $baseline $peak $at
}

# The samples of each channel entry of an event, as numbers.
proc entrySamples {entry} {
    global dgtz
    lassign $entry count code bytes
    if {$code == 8} {
        binary scan $bytes r$count values
        return $values
    }
    $dgtz traceToList $bytes $count $code
}

proc acquire {board xx316 groupSize} {
    global dgtz triggers
    $dgtz startAcquisition $board
    for {set i 0} {$i < $triggers} {incr i} {
        $dgtz trigger $board
    }
    if {$xx316} {
        lassign [$dgtz readEvents316 $board slaveTerminatedBLT] count events
    } else {
        lassign [$dgtz readEvents $board slaveTerminatedBLT $groupSize] count events
    }
    $dgtz stopAcquisition $board
    puts "Read $count events"
    if {$count == 0} {
        return
    }
    lassign [lindex $events end] - mask timeTag entries
    # readEvents316 gives each channel a bit (9 per group); readEvents a bit
    # per group of groupSize channels.
    set maskKind [expr {!$xx316 && $groupSize > 1 ? "group mask" : "channel mask"}]
    puts [format "Last event: %s 0x%08x, time tag %d" $maskKind [expr {$mask & 0xFFFFFFFF}] $timeTag]
    puts [format "  %-8s %8s %10s %10s %10s" entry samples baseline peak "at sample"]
    set index 0
    foreach entry $entries {
        set samples [entrySamples $entry]
        if {[llength $samples]} {
            lassign [summary $samples] baseline peak at
            puts [format "  %-8d %8d %10.1f %10.1f %10d" $index [llength $samples] $baseline $peak $at]
        }
        incr index
    }
}

proc demo {connection} {
    global dgtz
    set board [$dgtz open {*}$connection]
    puts "Opened $board ($connection)"
    lassign [showBoard $board] channels family
    $dgtz reset $board
    set groupSize [groupSize $board]
    puts "Set-up read back:"
    configure $board $groupSize
    acquire $board [expr {$family eq "xx316"}] $groupSize
    $dgtz close $board
    puts "Closed $board"
}

# What to try next (the README's "First run"): the scope, and a run recorded
# for Python, by a command that names the packages' folder and the tclsh
# running the demo (the packages are built for its Tcl) and works from any
# folder.
proc showNextSteps {} {
    set examples [file dirname [file normalize [info script]]]
    set tclsh [list [info nameofexecutable] [file join $examples irqacquire.tcl] -record run.dat 5]
    if {[info exists ::env(ACQBRIDGE_PKG_DIR)]} {
        set tclsh "ACQBRIDGE_PKG_DIR=[file normalize $::env(ACQBRIDGE_PKG_DIR)] [join $tclsh]"
    }
    puts "Next (README.md, \"First run\"):"
    puts "  make scope        live waveforms of the simulated board in a window"
    puts "  $tclsh"
    puts "                    record 5 s of events to run.dat, then read, export and plot"
    puts "                    them in Python (numpy, h5py, matplotlib) as the README shows"
}

if {[llength $argv]} {
    demo $argv
} else {
    package require velksim
    foreach {profile link} {vme64 0 vme316 1} {
        velksim::profile $profile
        puts "--- simulated $profile board"
        demo [list usb $link]
        puts ""
    }
}
showNextSteps
