# Acquisition driven by interrupts, as an application writes it: the board
# interrupts once enough events are ready, the interrupt script reads them
# out with readEvents (and, with -record, records them to a data file), and
# a timer prints the event rate and the pulse height of each channel once a
# second. The interpreter spends its time in vwait, free for a display.
#
#   tclsh examples/irqacquire.tcl ?-record path? ?seconds? ?type link ?node? ?vme-address??
#
# With the build's simulated board (the default) the board's free-running
# trigger produces 2000 events a second:
#   ACQBRIDGE_PKG_DIR=build/lib tclsh examples/irqacquire.tcl -record run.dat 5

if {[info exists env(ACQBRIDGE_PKG_DIR)]} {
    lappend auto_path $env(ACQBRIDGE_PKG_DIR)
}
package require velkdigitizer

set dgtz ::VELK::digitizer
set recording ""
if {[lindex $argv 0] eq "-record"} {
    set recordPath [lindex $argv 1]
    set argv [lrange $argv 2 end]
    set argc [llength $argv]
}
set seconds [expr {$argc > 0 ? [lindex $argv 0] : 5}]
set link [expr {$argc > 1 ? [lrange $argv 1 end] : {usb 0}}]

# Events per interrupt and per block transfer.
set eventsPerInterrupt 16
set eventsPerTransfer 64

set total 0
set lastTotal 0
set heights {}

# The channels behind one bit of an event's mask: a group's on boards with
# groups (the bits of a group's channel mask), else 1.
proc groupSize {board} {
    global dgtz
    if {[catch {$dgtz getChannelGroupMask $board 0} mask] || $mask == 0} {
        return 1
    }
    string length [string map {0 ""} [format %b [expr {$mask & 0xFFFFFFFF}]]]
}

# The interrupt script. The readout comes first: the board interrupts again
# only once a readout has lowered its count of ready events, so a script that
# failed before reading would end the acquisition for good. What is done
# with the events (recording them when a recording is open, measuring) comes
# after, in try/finally: a failure there reaches bgerror, the events read
# are still counted, and the next interrupt comes.
proc readOut {board} {
    global dgtz total groupSize recording
    set readout [$dgtz readEvents $board slaveTerminatedBLT $groupSize]
    lassign $readout count events
    try {
        if {$recording ne ""} {
            VELK::record::events $recording $readout -eventid $total -board $board
        }
        if {$count > 0} { measure [lindex $events end] }
    } finally {
        incr total $count
    }
}

# Keeps the pulse height of each channel of the event: its largest sample
# above its first.
proc measure {event} {
    global dgtz heights
    set heights {}
    foreach entry [lindex $event 3] {
        lassign $entry count code bytes
        if {$count == 0} continue
        set samples [$dgtz traceToList $bytes $count $code]
        lappend heights [expr {[tcl::mathfunc::max {*}$samples] - [lindex $samples 0]}]
    }
}

proc showRate {} {
    global total lastTotal heights
    puts [format "%8d events, %6d events/s, pulse heights %s" $total [expr {$total - $lastTotal}] $heights]
    set lastTotal $total
    after 1000 showRate
}

set board [$dgtz open {*}$link]
$dgtz reset $board
set groupSize [groupSize $board]
# The first four channels (on boards with groups: of group 0), 512 samples
# each: given for every channel, so that families with a record length per
# channel record them all alike.
if {$groupSize > 1} {
    $dgtz setGroupEnables $board 0x1
    $dgtz setChannelGroupMask $board 0 0xF
} else {
    $dgtz setChannelEnables $board 0xF
}
foreach channel {0 1 2 3} {
    $dgtz setRecordLength $board 512 $channel
}
$dgtz setMaxEventsBLT $board $eventsPerTransfer
$dgtz setExtTriggerMode $board acq
$dgtz setInterruptConfig $board 1 1 0 $eventsPerInterrupt ack

# On the simulated board, pulses on the trigger input come from its signal.
if {![catch {package require velksim}]} {
    velksim::signal [lindex [velksim::boards] end] -rate 2000
}

# The recording starts with the board's description and its settings.
if {[info exists recordPath]} {
    set recording [VELK::binaryout open $recordPath]
    VELK::record::digitizer $recording $board
    VELK::record::settings $recording $board
}

$dgtz onInterrupt $board [list readOut $board]
$dgtz startAcquisition $board
after 1000 showRate
after [expr {$seconds * 1000}] {set done 1}
vwait done

$dgtz stopAcquisition $board
$dgtz onInterrupt $board {}
readOut $board
if {$recording ne ""} {
    VELK::binaryout close $recording
    puts "recorded $total events to $recordPath"
}
puts [format "%d events in %d s, %.0f events/s" $total $seconds [expr {double($total) / $seconds}]]
$dgtz close $board
