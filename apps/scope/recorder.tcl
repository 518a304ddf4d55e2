# The scope's recorder: writes the events read to a data file that
# VELK::binaryin reads. All of the recording is here, behind
# recorder::start, noteSetup, write, stop and active.

# --- Recording -----------------------------------------------------------------
#
# A recording is a data file that VELK::binaryin reads: a digitizer record
# (digitizerid 0), a settings record for each set-up recorded under, and one
# data record per channel and event. Every record header's first word holds
# the record's length in bytes. Fields the scope cannot know (hz,
# maxSamples, capflags, vlow, vhigh) are 0. Samples are stored as 16-bit
# values: the floating-point samples of "xx316" boards rounded and held to 0
# .. 65535.

namespace eval scopecore::recorder {
    variable file ""         ;# channel of the recording, empty when not recording
    variable settingsId -1   ;# id of the last settings record written
    variable eventId 0       ;# events recorded so far
    # Record types of the data-file format, and each record's fixed fields
    # as `binary format` codes (all little-endian).
    variable types {digitizer 1 settings 2 data 3}
    variable fields {
        digitizer {digitizerid i family i ROCVersion a20 AMCVersion a20 serial i
                   boardRevision i channels i bits i hz w maxSamples i capflags i
                   vlow i vhigh i}
        settings {settingsid i digitizerid i triggermask i triggercode i windowsize i
                  posttrigger i channelmask i channels i}
        data {eventid i digitizerid i settingsid i timestamp i timeofday w shift i
              channel i numsamples i}
    }
}

# scopecore::recorder::record kind values ?tail?
# The bytes of one record: its header, its fixed fields in file order from
# the dictionary values (missing ones 0), then tail (its arrays, as bytes).
proc scopecore::recorder::record {kind values {tail ""}} {
    variable types
    variable fields
    set codes ""
    set args {}
    foreach {key code} [dict get $fields $kind] {
        append codes $code
        lappend args [expr {[dict exists $values $key] ? [dict get $values $key]
                            : ($code eq "a20" ? "" : 0)}]
    }
    set body [binary format $codes {*}$args]
    set length [expr {8 + [string length $body] + [string length $tail]}]
    return [binary format ii $length [dict get $types $kind]]$body$tail
}

# The digitizer record of a board description (see scopecore::describeBoard).
proc scopecore::recorder::digitizerRecord {info} {
    record digitizer [dict create digitizerid 0 family [dict get $info familyCode] \
        ROCVersion [dict get $info roc] AMCVersion [dict get $info amc] \
        serial [dict get $info serial] boardRevision [dict get $info revision] \
        channels [dict get $info channels] bits [dict get $info bits]]
}

# The settings record of a set-up: triggercode is 0 for the software
# trigger, 1 for the free-running one and 2 for self-triggering channels
# (triggermask their mask); the DC offsets and thresholds are the board's.
proc scopecore::recorder::settingsRecord {id setup channelMask offsets thresholds} {
    set code [dict get {software 0 free 1 self 2} [dict get $setup trigger]]
    set values [dict create settingsid $id digitizerid 0 \
        triggermask [expr {$code == 2 ? $channelMask : 0}] triggercode $code \
        windowsize [dict get $setup recordLength] posttrigger [dict get $setup postTrigger] \
        channelmask $channelMask channels [llength $offsets]]
    record settings $values [binary format i*i* $offsets $thresholds]
}

# The data record of one channel of an event.
proc scopecore::recorder::dataRecord {eventId settingsId timeTag timeOfDay channel entry} {
    lassign $entry code count data
    switch -- $code {
        2 { set samples [string range $data 0 [expr {2 * $count - 1}]] }
        8 {
            binary scan $data r$count values
            # Not-a-number fails both comparisons and is stored as 0.
            set samples [binary format s* [lmap v $values {
                expr {!($v > 0) ? 0 : $v >= 65535 ? 65535 : round($v)}}]]
        }
        0 { set samples [binary format s* $data] }
    }
    record data [dict create eventid $eventId settingsid $settingsId \
        timestamp [expr {$timeTag & 0xFFFFFFFF}] timeofday $timeOfDay \
        channel $channel numsamples $count] $samples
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
    set file [open $path wb]
    fconfigure $file -buffering full -buffersize 1048576
    set eventId 0
    set settingsId -1
    puts -nonewline $file [digitizerRecord $::scopecore::boardInfo]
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
    puts -nonewline $file [settingsRecord [incr settingsId] $::scopecore::setup \
                               [scopecore::channelMask] $offsets $thresholds]
}

# Appends events to the recording (nothing when not recording).
proc scopecore::recorder::write {events} {
    variable file
    variable eventId
    variable settingsId
    if {$file eq ""} return
    set now [clock microseconds]
    foreach event $events {
        set timeTag [dict get $event timeTag]
        dict for {channel entry} [dict get $event channels] {
            puts -nonewline $file [dataRecord $eventId $settingsId $timeTag $now $channel $entry]
        }
        incr eventId
    }
}

# Ends the recording; answers the number of events recorded.
proc scopecore::recorder::stop {} {
    variable file
    variable eventId
    if {$file eq ""} { return 0 }
    close $file
    set file ""
    return $eventId
}

# Whether a recording is running.
proc scopecore::recorder::active {} {
    variable file
    expr {$file ne ""}
}
