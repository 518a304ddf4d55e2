# A producer of the stream benchmark: writes records of 1,024-sample events
# (samples as byte arrays, as readEvents answers them), several per write as
# ::VELK::record::events writes a readout, to a stream or to a file.
#
#   tclsh streamwriter.tcl connect|file endpoint-or-path digitizerid records perwrite
lappend auto_path $env(ACQBRIDGE_PKG_DIR)
package require velkdigitizer

lassign $argv mode target id records perWrite
set out [expr {$mode eq "file" ? [VELK::binaryout open $target] : [VELK::binaryout connect $target -timeout 60000]}]
set samples [binary format s1024 [lrepeat 1024 8000]]
VELK::binaryout write $out [dict create type digitizer digitizerid $id family 4 ROCVersion a AMCVersion b \
    serial 1 boardRevision 1 channels 8 bits 14 hz 250000000 maxSamples 1024 capflags 0 vlow 0 vhigh 1]
for {set eventid 0} {$eventid * $perWrite < $records} {incr eventid} {
    set batch {}
    for {set channel 0} {$channel < $perWrite} {incr channel} {
        lappend batch [dict create type data eventid $eventid digitizerid $id settingsid 0 timestamp $eventid \
            timeofday 0 shift 0 channel $channel numsamples 1024 samples $samples]
    }
    VELK::binaryout write $out {*}$batch
}
VELK::binaryout close $out
