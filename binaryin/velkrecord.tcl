# Recording from a board into a data file, without knowledge of the format:
# the procedures of ::VELK::record write a board's descriptor, its current
# settings and the events of a readEvents or readEvents316 result through
# VELK::binaryout. Sourced when the package velkdigitizer is loaded.
#
#   set file [VELK::binaryout open run.dat]
#   VELK::record::digitizer $file $board -hz 500000000
#   VELK::record::settings $file $board
#   set next [VELK::record::events $file [$dgtz readEvents $board slaveTerminatedBLT]]
#   VELK::binaryout close $file

namespace eval ::VELK::record {
    variable dgtz ::VELK::digitizer
    # Family words of getInfo and the family codes the descriptor stores.
    variable familyCodes {
        xx310 0 xx311 1 xx312 2 xx313 3 xx314 4 xx315 5 xx316 6 xx317 7 xx318 8 xx319 9
        xx320 11 xx321 12 xx322 14
    }
    variable triggerModeCodes {disabled 0 acq 1 extout 2 both 3}
}

# The options given in words, over the defaults; an option not among them
# is an error that names them all.
proc ::VELK::record::options {words defaults} {
    if {[llength $words] % 2} {
        return -code error -errorcode {VELK USAGE} "Missing value for option [lindex $words end]"
    }
    foreach {name value} $words {
        if {![dict exists $defaults $name]} {
            return -code error -errorcode [list VELK VALUE WORD $name [dict keys $defaults]] \
                "Unknown option $name: it must be one of [join [dict keys $defaults] {, }]"
        }
        dict set defaults $name $value
    }
    return $defaults
}

# VELK::record::digitizer file board ?-digitizerid id? ?-hz hz? ?-vlow v? ?-vhigh v? ?-maxsamples n? ?-capflags n?
# Writes the descriptor of an open board: family, firmware releases (their
# first 20 characters), serial number, revision, channels and resolution as
# getInfo reports them. The board library reports neither the sampling
# frequency nor the input range, so hz, vlow, vhigh (and maxSamples,
# capflags) are the options' values, 0 (unknown) unless given. Answers the
# record written.
proc ::VELK::record::digitizer {file board args} {
    variable dgtz
    variable familyCodes
    set o [options $args {-digitizerid 0 -hz 0 -vlow 0 -vhigh 0 -maxsamples 0 -capflags 0}]
    lassign [$dgtz getInfo $board] model channels formFactor family roc amc serial revision bits
    set record [dict create type digitizer digitizerid [dict get $o -digitizerid] \
        family [dict get $familyCodes $family] \
        ROCVersion [string range $roc 0 19] AMCVersion [string range $amc 0 19] \
        serial $serial boardRevision $revision channels $channels bits $bits \
        hz [dict get $o -hz] maxSamples [dict get $o -maxsamples] capflags [dict get $o -capflags] \
        vlow [dict get $o -vlow] vhigh [dict get $o -vhigh]]
    VELK::binaryout write $file $record
    return $record
}

# VELK::record::settings file board ?-settingsid id? ?-digitizerid id?
# Writes the board's current settings: record length (windowsize),
# post-trigger, the enabled channels (channelmask) and those whose
# self-trigger is on (triggermask), channels 0 to 31; the external trigger
# mode's code (triggercode: disabled 0, acq 1, extout 2, both 3); each
# channel's DC offset (its group's on boards with groups) and trigger
# threshold. Answers the record written.
proc ::VELK::record::settings {file board args} {
    variable dgtz
    variable triggerModeCodes
    set o [options $args {-settingsid 0 -digitizerid 0}]
    set channels [lindex [$dgtz getInfo $board] 1]
    set size [groupSize $board $channels]
    set channelMask 0
    set triggerMask 0
    set offsets {}
    set thresholds {}
    for {set ch 0} {$ch < $channels} {incr ch} {
        if {$size > 1} {
            set group [expr {$ch / $size}]
            set enabled [expr {[$dgtz getGroupEnables $board] >> $group & 1 &&
                               [$dgtz getChannelGroupMask $board $group] >> ($ch % $size) & 1}]
            set selfTrigger [$dgtz getGroupSelfTrigger $board $group]
            lappend offsets [$dgtz getGroupDCOffset $board $group]
        } else {
            set enabled [expr {[$dgtz getChannelEnables $board] >> $ch & 1}]
            set selfTrigger [$dgtz getChannelSelfTrigger $board $ch]
            lappend offsets [$dgtz getChannelDCOffset $board $ch]
        }
        lappend thresholds [$dgtz getChannelTriggerThreshold $board $ch]
        if {$ch < 32} {
            set channelMask [expr {$channelMask | $enabled << $ch}]
            set triggerMask [expr {$triggerMask | ($selfTrigger ne "disabled") << $ch}]
        }
    }
    set record [dict create type settings settingsid [dict get $o -settingsid] \
        digitizerid [dict get $o -digitizerid] triggermask $triggerMask \
        triggercode [dict get $triggerModeCodes [$dgtz getExtTriggerMode $board]] \
        windowsize [$dgtz getRecordLength $board] posttrigger [$dgtz getPostTrigger $board] \
        channelmask $channelMask channels $channels DCOffsets $offsets thresholds $thresholds]
    VELK::binaryout write $file $record
    return $record
}

# The channels per group of a board: 1 on a board without groups (where
# group operations fail), else its channels over the groups it answers for.
proc ::VELK::record::groupSize {board channels} {
    variable dgtz
    if {[catch {$dgtz getChannelGroupMask $board 0}]} {
        return 1
    }
    for {set groups 1} {$groups < $channels} {incr groups} {
        if {[catch {$dgtz getGroupDCOffset $board $groups}]} break
    }
    expr {$channels / $groups}
}

# VELK::record::events file readout ?-eventid first? ?-digitizerid id? ?-settingsid id? ?-groupsize n? ?-timeofday microseconds?
# Writes the events of a readEvents or readEvents316 result, one data record
# per channel entry, all with one write (all or none of them on a failure),
# with consecutive event ids from -eventid on; answers the
# id that follows the last. timeofday is -timeofday, by default the time of
# the call in microseconds since 1970; timestamp is the event's time tag.
# Channel numbers follow from the event's mask: for readEvents, bit b stands
# for the -groupsize channels b*size to b*size+size-1 (the readout's group
# size, 1 by default); for readEvents316 channel ch of group g is 9*g+ch.
proc ::VELK::record::events {file readout args} {
    set o [options $args {-eventid 0 -digitizerid 0 -settingsid 0 -groupsize 1 -timeofday {}}]
    set timeOfDay [dict get $o -timeofday]
    if {$timeOfDay eq ""} {
        set timeOfDay [clock microseconds]
    }
    set eventId [dict get $o -eventid]
    set records {}
    foreach event [lindex $readout 1] {
        lassign $event pattern mask timeTag entries
        set fields [dict create eventid [expr {$eventId & 0xFFFFFFFF}] \
            digitizerid [dict get $o -digitizerid] settingsid [dict get $o -settingsid] \
            timestamp [expr {$timeTag & 0xFFFFFFFF}] timeofday $timeOfDay]
        foreach channel [entryChannels $mask $entries [dict get $o -groupsize]] entry $entries {
            lappend records [entryRecord [dict replace $fields channel $channel] $entry]
        }
        incr eventId
    }
    if {[llength $records]} {
        VELK::binaryout write $file {*}$records
    }
    return $eventId
}

# The channel of each entry of an event.
proc ::VELK::record::entryChannels {mask entries groupSize} {
    set channels {}
    if {[lindex $entries 0 1] == 8} {
        # xx316: bit 9*g+ch of the mask; the channels past bit 31 (5 to 8 of
        # group 3) have no bit and follow the last one.
        for {set bit 0} {$bit < 32} {incr bit} {
            if {$mask >> $bit & 1} { lappend channels $bit }
        }
        for {set bit 32} {[llength $channels] < [llength $entries]} {incr bit} {
            lappend channels $bit
        }
    } else {
        for {set bit 0} {$bit < 32} {incr bit} {
            if {$mask >> $bit & 1} {
                for {set slot 0} {$slot < $groupSize} {incr slot} {
                    lappend channels [expr {$bit * $groupSize + $slot}]
                }
            }
        }
    }
    return $channels
}

# VELK::record::entry file fields entry
# Writes one data record, made by entryRecord.
proc ::VELK::record::entry {file fields entry} {
    VELK::binaryout write $file [entryRecord $fields $entry]
}

# The data record of a channel entry: fields holds eventid, digitizerid, settingsid,
# timestamp, timeofday and channel (shift is 0 unless given), entry a
# channel entry {count code samples}: code 2 a byte array of 16-bit samples
# (readEvents), code 8 one of single-precision floats (readEvents316),
# rounded to the nearest count and held to 0 to 65535 (not-a-number as 0),
# code 0 a list of integers.
proc ::VELK::record::entryRecord {fields entry} {
    lassign $entry count code data
    switch -- $code {
        2 {
            # A byte array stays one when it is taken whole.
            set samples [expr {[string length $data] == 2 * $count
                               ? $data : [string range $data 0 [expr {2 * $count - 1}]]}]
        }
        8 {
            binary scan $data r$count values
            set samples [binary format s* [lmap value $values {
                expr {!($value > 0) ? 0 : $value >= 65535 ? 65535 : round($value)}}]]
        }
        0 { set samples $data }
        default {
            return -code error -errorcode [list VELK VALUE WORD $code {0 2 8}] \
                "Invalid sample code $code: it must be 0, 2 or 8"
        }
    }
    dict merge {type data shift 0} $fields [dict create numsamples $count samples $samples]
}
