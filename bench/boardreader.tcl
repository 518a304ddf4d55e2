# One board read as fast as it goes, for the many-boards benchmark: sourced
# into a thread's interpreter, or run as a process of its own with
#   tclsh boardreader.tcl link seconds
# which prints the events per second it read. The board is set up as
# examples/manyboards.tcl sets it up (four channels of 512 samples, 64 events
# a transfer), but its free-running trigger fires a million times a second,
# so that it outruns any reader.
if {$env(ACQBRIDGE_PKG_DIR) ni $auto_path} {
    lappend auto_path $env(ACQBRIDGE_PKG_DIR)
}
package require velkdigitizer
package require velksim

namespace eval boardReader {
    variable dgtz ::VELK::digitizer
}

# Opens the board on usb link, sets it up and starts it. Boards must be
# opened one after another: the simulator's handle is the last one opened.
proc boardReader::open {link} {
    variable dgtz
    variable board [$dgtz open usb $link]
    $dgtz setGroupEnables $board 0x1
    $dgtz setChannelGroupMask $board 0 0xF
    foreach channel {0 1 2 3} {
        $dgtz setRecordLength $board 512 $channel
    }
    $dgtz setMaxEventsBLT $board 64
    $dgtz setExtTriggerMode $board acq
    velksim::signal [lindex [velksim::boards] end] -rate 1000000
    $dgtz startAcquisition $board
}

# Reads for the given seconds; answers the events read per second.
proc boardReader::run {seconds} {
    variable dgtz
    variable board
    set events 0
    set start [clock microseconds]
    set until [expr {$start + int($seconds * 1e6)}]
    while {[clock microseconds] < $until} {
        incr events [lindex [$dgtz readEvents $board slaveTerminatedBLT 8] 0]
    }
    expr {$events * 1e6 / ([clock microseconds] - $start)}
}

proc boardReader::close {} {
    variable dgtz
    variable board
    $dgtz close $board
}

if {[info exists argv0] && [file tail $argv0] eq "boardreader.tcl"} {
    boardReader::open [lindex $argv 0]
    puts [boardReader::run [lindex $argv 1]]
}
