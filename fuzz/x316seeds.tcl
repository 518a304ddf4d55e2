# Writes seed transfers for the xx316 fuzzer into the folder named by the
# first argument: events of one group, of all four with trigger data, two
# events in a row, and an event cut short.
source [file join [file dirname [file normalize [info script]]] .. tests readoututil.tcl]

set folder [lindex $argv 0]
file mkdir $folder

set small [readoututil::x316Event [dict create 0 [readoututil::groupBlock [readoututil::constantRuns 4 100] 1 1000]]]
set blocks [dict create]
foreach group {0 1 2 3} {
    dict set blocks $group [readoututil::groupBlock [readoututil::constantRuns 16 [expr {200 * $group}]] \
        $group [expr {300 * $group}] [lrepeat 40 2000]]
}
set full [readoututil::x316Event $blocks]

dict for {name bytes} [dict create small $small full $full two $small$full cut [string range $full 0 end-9]] {
    set f [open [file join $folder $name.bin] wb]
    puts -nonewline $f $bytes
    close $f
}
