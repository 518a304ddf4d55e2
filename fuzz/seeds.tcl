# Writes the fuzzer's seed inputs into the folder named by the first
# argument: one whole record of each kind, a file of all three, records
# with no elements, and a record cut short.
source [file join [file dirname [file normalize [info script]]] .. tests data recordwriter.tcl]

set folder [lindex $argv 0]
file mkdir $folder

set digitizer [recordwriter::record digitizer {digitizerid 1 ROCVersion 4.17 AMCVersion 0.12 hz 500000000 vlow -1}]
set settings [recordwriter::record settings {settingsid 2 DCOffsets {1 2 3} thresholds {4 5 6}}]
set event [recordwriter::record data {eventid 3 shift -1 samples {0 1 65535 32768}}]

set seeds [dict create \
    digitizer $digitizer \
    settings $settings \
    event $event \
    all $digitizer$settings$event \
    empty [recordwriter::record settings][recordwriter::record data] \
    cut [string range $event 0 end-3]]
dict for {name bytes} $seeds {
    recordwriter::writeFile [file join $folder $name.dat] $bytes
}
