# A process that reads 18 full xx316 events a call from a board with a real
# board's calibration for the given seconds and prints the events per
# second it read, for the readout benchmarks' rows on few processors:
#   tclsh readoutreader.tcl seconds
# ACQBRIDGE_READOUT_THREADS, when set, sizes its readout threads.
if {$env(ACQBRIDGE_PKG_DIR) ni $auto_path} {
    lappend auto_path $env(ACQBRIDGE_PKG_DIR)
}
source [file join [file dirname [file normalize [info script]]] x316data.tcl]

velksim::reset
lassign [x316Data::openRealistic 0] board handle
set data [x316Data::transfer 18]
velksim::inject $handle $data
::VELK::digitizer readEvents316 $board slaveTerminatedBLT
set events 0
set start [clock microseconds]
set until [expr {$start + int([lindex $argv 0] * 1e6)}]
while {[clock microseconds] < $until} {
    velksim::inject $handle $data
    incr events [lindex [::VELK::digitizer readEvents316 $board slaveTerminatedBLT] 0]
}
puts [expr {$events * 1e6 / ([clock microseconds] - $start)}]
