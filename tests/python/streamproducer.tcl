# A producer of the stream tests: a simulated board of its own, recorded
# through ::VELK::record into a stream handle.
#
#   tclsh streamproducer.tcl mode endpoint digitizerid events ?option value ...?
#
# mode is connect or publish. Options: -perreadout n (events triggered and
# read at a time, default 100), -pause ms (after each readout), -stopafter n
# (after n events print "stopped" and wait to be killed), -go 1 (wait for a
# line on standard input before recording), -stream {options of connect or
# publish}. Prints "endpoint <bound endpoint>", then "info <counters>"
# before closing and "closed" after; a failure goes to standard error with
# its error code, and the exit status is 1.
lappend auto_path $env(ACQBRIDGE_PKG_DIR)
package require velkdigitizer
package require velksim

lassign $argv mode endpoint id events
set o [dict merge {-perreadout 100 -pause 0 -stopafter -1 -go 0 -stream {}} [lrange $argv 4 end]]
set dgtz ::VELK::digitizer
fconfigure stdout -buffering line

try {
    set board [$dgtz open usb 0]
    $dgtz setRecordLength $board 16
    $dgtz setChannelEnables $board 0x3
    set source [expr {$mode eq "connect" ? [list -source producer$id] : {}}]
    set out [VELK::binaryout $mode $endpoint {*}$source {*}[dict get $o -stream]]
    puts "endpoint [dict get [VELK::binaryout info $out] endpoint]"
    if {[dict get $o -go]} { gets stdin }
    VELK::record::digitizer $out $board -digitizerid $id -hz 250000000
    VELK::record::settings $out $board -digitizerid $id -settingsid $id
    $dgtz startAcquisition $board
    set next 0
    while {$next < $events} {
        set count [expr {min([dict get $o -perreadout], $events - $next)}]
        for {set i 0} {$i < $count} {incr i} { $dgtz trigger $board }
        set readout [$dgtz readEvents $board slaveTerminatedBLT]
        set next [VELK::record::events $out $readout -eventid $next -digitizerid $id -settingsid $id]
        if {$next == [dict get $o -stopafter]} {
            puts stopped
            vwait forever
        }
        if {[dict get $o -pause]} { after [dict get $o -pause] }
    }
    puts "info [VELK::binaryout info $out]"
    VELK::binaryout close $out
    puts closed
} on error {message options} {
    puts stderr "[dict get $options -errorcode]: $message"
    exit 1
}
