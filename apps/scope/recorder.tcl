# The scope's recorder: writes the events read to a data file that
# VELK::binaryin reads. All of the recording is here, behind
# recorder::start, noteSetup, write, stop and active.

# --- Recording -----------------------------------------------------------------
#
# A recording is a data file written with VELK::binaryout and the package's
# ::VELK::record procedures: the board's descriptor (digitizerid 0, its hz
# and input range from the package's family table), a settings record of
# the board for each set-up recorded under, and one data record per channel
# and event (the floating-point samples of "xx316" boards kept to a
# sixteenth of a count, shift 4).

namespace eval scopecore::recorder {
    variable file ""         ;# VELK::binaryout handle of the recording, empty when not recording
    variable settingsId -1   ;# id of the last settings record written
    variable eventId 0       ;# events recorded so far
}

# The data record of one channel of an event: the scope's entry
# {code count samples} as the recording procedures take it.
proc scopecore::recorder::dataRecord {fields entry} {
    lassign $entry code count samples
    VELK::record::entryRecord $fields [list $count $code $samples]
}

# scopecore::recorder::start path
# Starts recording the events read from the open board to the file path
# (replaced if it exists), under the set-up in force.
proc scopecore::recorder::start {path} {
    variable file
    variable eventId
    variable settingsId
    scopecore::requireBoard
    if {![dict size $::scopecore::setup]} {
        scopecore::configure {}
    }
    stop
    set file [VELK::binaryout open $path]
    set eventId 0
    set settingsId -1
    VELK::record::digitizer $file $::scopecore::board
    noteSetup
}

# Records the settings in force as a new settings record, when recording:
# the board's own, as VELK::record::settings reads them.
proc scopecore::recorder::noteSetup {} {
    variable file
    variable settingsId
    if {$file eq ""} return
    VELK::record::settings $file $::scopecore::board -settingsid [incr settingsId]
}

# Appends events to the recording (nothing when not recording), all of
# them with one write: a failed write leaves none of them in the file, and
# the events are not counted.
proc scopecore::recorder::write {events} {
    variable file
    variable eventId
    variable settingsId
    if {$file eq ""} return
    set fields [dict create digitizerid 0 settingsid $settingsId timeofday [clock microseconds]]
    set records {}
    set next $eventId
    foreach event $events {
        dict set fields eventid $next
        dict set fields timestamp [expr {[dict get $event timeTag] & 0xFFFFFFFF}]
        dict for {channel entry} [dict get $event channels] {
            lappend records [dataRecord [dict replace $fields channel $channel] $entry]
        }
        incr next
    }
    if {[llength $records]} {
        VELK::binaryout write $file {*}$records
    }
    set eventId $next
}

# Ends the recording; answers the number of events recorded.
proc scopecore::recorder::stop {} {
    variable file
    variable eventId
    if {$file eq ""} { return 0 }
    VELK::binaryout close $file
    set file ""
    return $eventId
}

# Whether a recording is running.
proc scopecore::recorder::active {} {
    variable file
    expr {$file ne ""}
}
