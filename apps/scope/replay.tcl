# The scope's replay: reads a recorded data file back event by event.

# --- Replay --------------------------------------------------------------------
#
# Reads a data file back event by event: the data records that share an
# eventid (one per channel) form an event; digitizer and settings records on
# the way update what the file says about its board and set-up.

namespace eval scopecore::replay {
    variable handle ""       ;# VELK::binaryin handle of the file, empty when none
    variable ahead {}        ;# a data record read past the end of the last event
    variable board {}        ;# the file's last digitizer record
    variable settings {}     ;# the file's last settings record
}

# Opens a data file for replay (closing one open before).
proc scopecore::replay::openFile {path} {
    variable handle
    variable ahead
    variable board
    variable settings
    closeFile
    set handle [VELK::binaryin open $path]
    set ahead {}
    set board {}
    set settings {}
}

proc scopecore::replay::closeFile {} {
    variable handle
    if {$handle eq ""} return
    VELK::binaryin close $handle
    set handle ""
}

# The next event of the file as the scope hands events on (samples as
# lists, code 0), with the key eventid added; empty at the end of the file.
proc scopecore::replay::next {} {
    variable handle
    variable ahead
    if {$handle eq ""} { return {} }
    set event {}
    set record $ahead
    set ahead {}
    # Records are tested with llength: a comparison with "" would make text
    # of their samples.
    while {[llength $record] || [llength [set record [VELK::binaryin read $handle]]]} {
        if {[isData $record]} {
            if {[llength $event] && [dict get $record eventid] != [dict get $event eventid]} {
                set ahead $record
                break
            }
            if {![llength $event]} {
                set event [dict create eventid [dict get $record eventid] \
                               timeTag [dict get $record timestamp] channels {}]
            }
            dict set event channels [dict get $record channel] \
                [list 0 [dict get $record numsamples] [counts $record]]
        }
        set record ""
    }
    return $event
}

# The samples of a data record in counts: stored samples are counts times
# 2^shift.
proc scopecore::replay::counts {record} {
    set shift [dict get $record shift]
    if {$shift == 0} {
        return [dict get $record samples]
    }
    set scale [expr {2.0 ** -$shift}]
    lmap sample [dict get $record samples] { expr {$sample * $scale} }
}

# The scope's trigger (software, free or self) that a settings record
# describes: self when channels self-trigger, free when the external
# trigger (bits 2 and 3 of triggercode) acquires, else software.
proc scopecore::replay::triggerOf {settings} {
    if {[dict get $settings triggermask]} { return self }
    expr {[dict get $settings triggercode] >> 2 & 1 ? "free" : "software"}
}

# Keeps a digitizer or settings record; answers whether record is data.
proc scopecore::replay::isData {record} {
    switch -- [dict get $record type] {
        digitizer { variable board; set board $record; return 0 }
        settings  { variable settings; set settings $record; return 0 }
    }
    return 1
}

# What the file said so far: its digitizer record and its settings record.
proc scopecore::replay::described {} {
    variable board
    variable settings
    dict create board $board settings $settings
}
