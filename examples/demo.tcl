# Opens a board, shows what it is, applies a typical acquisition set-up,
# reads the set-up back as a table, runs the acquisition briefly and closes.
#
#   tclsh examples/demo.tcl ?type link ?node? ?vme-address??
#
# With the build's simulated board (the default), `make demo` runs it as is.

if {[info exists env(ACQBRIDGE_PKG_DIR)]} {
    lappend auto_path $env(ACQBRIDGE_PKG_DIR)
}
package require velkdigitizer

set connection [expr {[llength $argv] ? $argv : {usb 0}}]
set dgtz ::VELK::digitizer

set board [$dgtz open {*}$connection]
puts "Opened $board ($connection)"

lassign [$dgtz getInfo $board] model channels formFactor family roc amc serial revision bits
puts [format "%s: %d channels, %s, family %s, %d bits, serial %d, revision %d" \
          $model $channels $formFactor $family $bits $serial $revision]

# A typical set-up: 1024-sample records with 20% after the trigger, the first
# four channels enabled and self-triggering, software and external triggers
# starting acquisitions, thresholds and offsets per channel, NIM I/O.
set enabled {0 1 2 3}
set mask 0
foreach ch $enabled { set mask [expr {$mask | (1 << $ch)}] }

$dgtz reset $board
$dgtz setRecordLength $board 1024
$dgtz setPostTrigger $board 20
$dgtz setChannelEnables $board $mask
$dgtz setSwTriggerMode $board acq
$dgtz setExtTriggerMode $board both
$dgtz setChannelSelfTrigger $board acq $mask
$dgtz setAcquisitionMode $board software
$dgtz setIOLevel $board nim
foreach ch $enabled {
    $dgtz setChannelDCOffset $board $ch [expr {0x8000 + 0x400 * $ch}]
    $dgtz setChannelTriggerThreshold $board $ch [expr {2000 + 100 * $ch}]
    $dgtz setChannelTriggerEdge $board $ch [expr {$ch % 2 ? "falling" : "rising"}]
}

puts ""
puts "Board set-up read back:"
set rows [list \
    [list "record length" [$dgtz getRecordLength $board]] \
    [list "post trigger (%)" [$dgtz getPostTrigger $board]] \
    [list "channel enables" [format 0x%02x [$dgtz getChannelEnables $board]]] \
    [list "software trigger" [$dgtz getSwTriggerMode $board]] \
    [list "external trigger" [$dgtz getExtTriggerMode $board]] \
    [list "acquisition mode" [$dgtz getAcquisitionMode $board]] \
    [list "I/O level" [$dgtz getIOLevel $board]]]
foreach row $rows {
    puts [format "  %-18s %s" {*}$row]
}

puts ""
puts [format "  %-8s %-10s %-10s %-8s %s" channel "DC offset" threshold edge "self trigger"]
foreach ch $enabled {
    puts [format "  %-8d 0x%-8x %-10d %-8s %s" $ch \
              [$dgtz getChannelDCOffset $board $ch] \
              [$dgtz getChannelTriggerThreshold $board $ch] \
              [$dgtz getChannelTriggerEdge $board $ch] \
              [$dgtz getChannelSelfTrigger $board $ch]]
}

puts ""
$dgtz startAcquisition $board
puts "Acquisition started"
$dgtz trigger $board
after 100
$dgtz stopAcquisition $board
puts "Acquisition stopped"

$dgtz close $board
puts "Closed $board"
