# Records a run from each simulated family as a new user would, through the
# recording procedures with the board named, and prints what was configured,
# one line per family: profile, path, enabled channels, record length,
# post-trigger per cent, DC offset, pulse height in counts (tab-separated).
#
#   tclsh recordfamilies.tcl folder events
lappend auto_path $env(ACQBRIDGE_PKG_DIR)
package require velkdigitizer
package require velksim

lassign $argv folder events
file mkdir $folder
set dgtz ::VELK::digitizer
# profile, enable mask, the channels it enables
foreach {profile enables channels} {
    desktop8 0x05 {0 2}
    vme64    0x02 {8 9 10 11 12 13 14 15}
    vme316   0x04 {16 17 18 19 20 21 22 23}
    nim4     0x09 {0 3}
} {
    velksim::reset
    velksim::profile $profile
    set board [$dgtz open usb 0]
    set info [VELK::record::boardInfo $board]
    # A quiet board with one clean pulse per event, every channel alike.
    velksim::signal [lindex [velksim::boards] end] -shape gaussian -width 4 -amplitude 400 \
        -noise 0 -jitter 0 -delay 0 -amplitudeSpread 0 -baselineSpread 0
    for {set ch 0} {$ch < [dict get $info channels]} {incr ch} {
        $dgtz setRecordLength $board 128 $ch
    }
    $dgtz setPostTrigger $board 25
    $dgtz setChannelEnables $board $enables
    set offset 40000
    if {[dict get $info groups]} {
        $dgtz setGroupDCOffset $board [expr {[lindex $channels 0] / [dict get $info groupSize]}] $offset
    } else {
        foreach ch $channels { $dgtz setChannelDCOffset $board $ch $offset }
    }
    $dgtz setExtTriggerMode $board disabled
    $dgtz startAcquisition $board
    set path [file join $folder $profile.dat]
    set file [VELK::binaryout open $path]
    VELK::record::digitizer $file $board
    VELK::record::settings $file $board
    set next 0
    while {$next < $events} {
        for {set i 0} {$i < 100 && $next + $i < $events} {incr i} { $dgtz trigger $board }
        set readout [$dgtz [dict get $info readout] $board slaveTerminatedBLT \
                         {*}[expr {[dict get $info readout] eq "readEvents" ? [dict get $info groupSize] : ""}]]
        set next [VELK::record::events $file $readout -board $board -eventid $next]
    }
    VELK::binaryout close $file
    $dgtz close $board
    puts [join [list $profile $path $channels 128 25 $offset 400] \t]
}
