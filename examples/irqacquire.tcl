# Acquisition driven by interrupts, as an application writes it: the board
# interrupts once enough events are ready, the interrupt script reads them
# out with readEvents (and, with -record, records them to a data file), and
# a timer prints the event rate once a second. The interpreter spends its
# time in vwait, free for a display.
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

# The interrupt script: one block transfer, counted, and recorded when a
# recording is open.
proc readOut {board} {
    global dgtz total recording
    set readout [$dgtz readEvents $board slaveTerminatedBLT]
    if {$recording ne ""} {
        VELK::record::events $recording $readout -eventid $total
    }
    incr total [lindex $readout 0]
}

proc showRate {} {
    global total lastTotal
    puts [format "%8d events, %6d events/s" $total [expr {$total - $lastTotal}]]
    set lastTotal $total
    after 1000 showRate
}

set board [$dgtz open {*}$link]
$dgtz reset $board
$dgtz setRecordLength $board 512
# The first four channels (on boards with groups: of group 0).
if {[lindex [$dgtz getInfo $board] 1] > 8} {
    $dgtz setGroupEnables $board 0x1
    $dgtz setChannelGroupMask $board 0 0xF
} else {
    $dgtz setChannelEnables $board 0xF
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
