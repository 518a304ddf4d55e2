# The scope's recorder: writes the events read to a data file that
# VELK::binaryin reads. All of the recording is here, behind
# recorder::start, noteSetup, write, stop and active.

# --- Recording -----------------------------------------------------------------
#
# A recording is a data file written with VELK::binaryout and the package's
# ::VELK::record procedures: the board's descriptor (digitizerid 0, its hz
# from the family's sampling period where the scope knows it), a
# settings record for each set-up recorded under, and one data record per
# channel and event (the floating-point samples of "xx316" boards rounded
# and held to 0 .. 65535).

namespace eval scopecore::recorder {
    variable file ""         ;# VELK::binaryout handle of the recording, empty when not recording
    variable settingsId -1   ;# id of the last settings record written
    variable eventId 0       ;# events recorded so far
}

# The settings record of a set-up: triggercode is 0 for the software
# trigger, 1 for the free-running one and 2 for self-triggering channels
# (triggermask their mask); the DC offsets and thresholds are the board's.
proc scopecore::recorder::settingsRecord {id setup channelMask offsets thresholds} {
    set code [dict get {software 0 free 1 self 2} [dict get $setup trigger]]
    dict create type settings settingsid $id digitizerid 0 \
        triggermask [expr {$code == 2 ? $channelMask : 0}] triggercode $code \
        windowsize [dict get $setup recordLength] posttrigger [dict get $setup postTrigger] \
        channelmask $channelMask channels [llength $offsets] DCOffsets $offsets thresholds $thresholds
}

# Writes the data record of one channel of an event: the scope's entry
# {code count samples} as the recording procedures take it.
proc scopecore::recorder::dataRecord {file fields entry} {
    lassign $entry code count samples
    VELK::record::entry $file $fields [list $count $code $samples]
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
    # The sampling frequency from the family's sampling period, where the
    # scope knows it (0, unknown, otherwise).
    set period [dict get [scopecore::scales [dict get $::scopecore::boardInfo family]] period]
    set hz [expr {$period eq "" ? 0 : round(1e9 / $period)}]
    VELK::record::digitizer $file $::scopecore::board -hz $hz
    noteSetup
}

# Records the set-up in force as a new settings record, when recording. The
# DC offset of a channel on a board with groups is its group's.
proc scopecore::recorder::noteSetup {} {
    variable file
    variable settingsId
    if {$file eq ""} return
    set board $::scopecore::board
    set dgtz $::scopecore::dgtz
    set channels [dict get $::scopecore::boardInfo channels]
    set offsets {}
    set thresholds {}
    for {set ch 0} {$ch < $channels} {incr ch} {
        lappend offsets [scopecore::dcOffset $ch]
        lappend thresholds [$dgtz getChannelTriggerThreshold $board $ch]
    }
    VELK::binaryout write $file [settingsRecord [incr settingsId] $::scopecore::setup \
                                     [scopecore::channelMask] $offsets $thresholds]
}

# Appends events to the recording (nothing when not recording).
proc scopecore::recorder::write {events} {
    variable file
    variable eventId
    variable settingsId
    if {$file eq ""} return
    set fields [dict create digitizerid 0 settingsid $settingsId timeofday [clock microseconds]]
    foreach event $events {
        dict set fields eventid $eventId
        dict set fields timestamp [expr {[dict get $event timeTag] & 0xFFFFFFFF}]
        dict for {channel entry} [dict get $event channels] {
            dataRecord $file [dict replace $fields channel $channel] $entry
        }
        incr eventId
    }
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
