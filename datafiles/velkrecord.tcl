# Recording from a board into a data file, without knowledge of the format:
# the procedures of ::VELK::record write a board's descriptor, its current
# settings and the events of a readEvents or readEvents316 result through
# VELK::binaryout, taking what no board command reports from the family
# table (families.tcl). Sourced when the package velkdigitizer is loaded.
# They print nothing.
#
#   set file [VELK::binaryout open run.dat]
#   VELK::record::digitizer $file $board
#   VELK::record::settings $file $board
#   set next [VELK::record::events $file [$dgtz readEvents $board slaveTerminatedBLT] -board $board]
#   VELK::binaryout close $file

namespace eval ::VELK::record {
    variable dgtz ::VELK::digitizer
    # Family words of getInfo and the family codes the descriptor stores.
    variable familyCodes {
        xx310 0 xx311 1 xx312 2 xx313 3 xx314 4 xx315 5 xx316 6 xx317 7 xx318 8 xx319 9
        xx320 11 xx321 12 xx322 14
    }
    variable modeCodes {disabled 0 acq 1 extout 2 both 3}
    # An xx316 board: four groups of eight channels and a trigger channel each.
    variable x316Groups 4
    # The bits a sample field holds: float samples keep 16 - bits fractional bits.
    variable sampleBits 16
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

# VELK::record::boardInfo board
# An open board's description, without printing: getInfo's model channels
# family serial revision bits roc amc, the family's code (familyCode), its
# groups and the channels of each (groups 0 and groupSize 1 on a board
# without groups), the readout sub-command it is read with (readout), and
# the family's hz vlow vhigh maxSamples.
proc ::VELK::record::boardInfo {board} {
    variable dgtz
    variable familyCodes
    lassign [$dgtz getInfo $board -quiet] model channels - family roc amc serial revision bits
    set groups [groupCount $board $channels]
    set info [dict create model $model channels $channels family $family \
        familyCode [expr {[dict exists $familyCodes $family] ? [dict get $familyCodes $family] : 0}] \
        bits $bits serial $serial revision $revision roc $roc amc $amc \
        groups $groups groupSize [expr {$groups ? $channels / $groups : 1}] \
        readout [expr {$family eq "xx316" ? "readEvents316" : "readEvents"}]]
    dict merge [dict remove [family $family] bits] $info
}

# The groups of a board, 0 on a board without groups (where group
# operations fail): the groups whose DC offset it answers.
proc ::VELK::record::groupCount {board channels} {
    variable dgtz
    for {set groups 0} {$groups < $channels} {incr groups} {
        if {[catch {$dgtz getGroupDCOffset $board $groups}]} break
    }
    return $groups
}

# VELK::record::digitizer file board ?-digitizerid id? ?-hz hz? ?-vlow mV? ?-vhigh mV? ?-maxsamples n? ?-capflags n?
# Writes the descriptor of an open board: family, firmware releases (their
# first 20 characters), serial number, revision, channels and resolution as
# getInfo reports them; hz, vlow, vhigh and maxSamples from the family's
# row of the table (0 for a family it lacks) unless the options give them.
# Answers the record written.
proc ::VELK::record::digitizer {file board args} {
    set info [boardInfo $board]
    set o [options $args [dict create -digitizerid 0 -hz [dict get $info hz] -vlow [dict get $info vlow] \
        -vhigh [dict get $info vhigh] -maxsamples [dict get $info maxSamples] -capflags 0]]
    set record [dict create type digitizer digitizerid [dict get $o -digitizerid] \
        family [dict get $info familyCode] \
        ROCVersion [string range [dict get $info roc] 0 19] AMCVersion [string range [dict get $info amc] 0 19] \
        serial [dict get $info serial] boardRevision [dict get $info revision] \
        channels [recordChannels $info] bits [dict get $info bits] \
        hz [dict get $o -hz] maxSamples [dict get $o -maxsamples] capflags [dict get $o -capflags] \
        vlow [dict get $o -vlow] vhigh [dict get $o -vhigh]]
    VELK::binaryout write $file $record
    return $record
}

# The channel numbers a board's data records use: its channels, and on an
# xx316 board a trigger channel per group after them (channels + g).
proc ::VELK::record::recordChannels {info} {
    variable x316Groups
    expr {[dict get $info channels] + ([dict get $info readout] eq "readEvents316" ? $x316Groups : 0)}
}

# VELK::record::settings file board ?-settingsid id? ?-digitizerid id?
# Writes the board's current settings, as its events follow them, and
# answers the record written:
#   windowsize   the record length (the longest of the enabled channels')
#   posttrigger  the per cent of the record after the trigger
#   channelmask  channels 0 to 31 the events carry
#   triggermask  those of them whose self-trigger (or their group's) makes events
#   triggercode  the software trigger mode's code plus 4 times the external
#                trigger mode's (codes: disabled 0, acq 1, extout 2, both 3)
#   DCOffsets, thresholds  per channel number of the data records: the DC
#                offset the channel takes (its group's on boards with
#                groups), its trigger threshold; an xx316 trigger channel
#                has its group's
proc ::VELK::record::settings {file board args} {
    variable dgtz
    variable modeCodes
    set o [options $args {-settingsid 0 -digitizerid 0}]
    set info [boardInfo $board]
    set channels [dict get $info channels]
    set size [dict get $info groupSize]
    set x316 [expr {[dict get $info readout] eq "readEvents316"}]
    set channelMask 0
    set triggerMask 0
    set offsets {}
    set thresholds {}
    set windowSize 0
    if {$size > 1} {
        set enabledGroups [$dgtz getGroupEnables $board]
        for {set g 0} {$g < [dict get $info groups]} {incr g} {
            lappend groupOffsets [$dgtz getGroupDCOffset $board $g]
            lappend groupTriggers [acquires [$dgtz getGroupSelfTrigger $board $g]]
            lappend members [expr {$x316 ? 0xFF : [$dgtz getChannelGroupMask $board $g]}]
        }
    } else {
        set enabledChannels [$dgtz getChannelEnables $board]
    }
    for {set ch 0} {$ch < $channels} {incr ch} {
        set selfTrigger [acquires [$dgtz getChannelSelfTrigger $board $ch]]
        if {$size > 1} {
            set g [expr {$ch / $size}]
            set enabled [expr {$enabledGroups >> $g & [lindex $members $g] >> ($ch % $size) & 1}]
            set selfTrigger [expr {$selfTrigger || [lindex $groupTriggers $g]}]
            lappend offsets [lindex $groupOffsets $g]
        } else {
            set enabled [expr {$enabledChannels >> $ch & 1}]
            lappend offsets [$dgtz getChannelDCOffset $board $ch]
        }
        lappend thresholds [$dgtz getChannelTriggerThreshold $board $ch]
        if {$enabled} {
            set windowSize [expr {max($windowSize, [$dgtz getRecordLength $board $ch])}]
        }
        if {$ch < 32} {
            set channelMask [expr {$channelMask | $enabled << $ch}]
            set triggerMask [expr {$triggerMask | ($enabled && $selfTrigger) << $ch}]
        }
    }
    if {$x316} {
        for {set g 0} {$g < [dict get $info groups]} {incr g} {
            lappend offsets [lindex $groupOffsets $g]
            lappend thresholds [$dgtz getGroupTriggerThreshold $board $g]
        }
    }
    if {!$windowSize} {
        set windowSize [$dgtz getRecordLength $board]
    }
    set record [dict create type settings settingsid [dict get $o -settingsid] \
        digitizerid [dict get $o -digitizerid] triggermask $triggerMask \
        triggercode [expr {[dict get $modeCodes [$dgtz getSwTriggerMode $board]]
                           | [dict get $modeCodes [$dgtz getExtTriggerMode $board]] << 2}] \
        windowsize $windowSize posttrigger [$dgtz getPostTrigger $board] \
        channelmask $channelMask channels [llength $offsets] DCOffsets $offsets thresholds $thresholds]
    VELK::binaryout write $file $record
    return $record
}

# Whether a trigger mode word makes events: acq or both.
proc ::VELK::record::acquires {mode} {
    expr {$mode in {acq both}}
}

# VELK::record::events file readout ?-board board? ?-groupsize n? ?-eventid first? ?-digitizerid id? ?-settingsid id? ?-timeofday microseconds?
# Writes the events of a readEvents or readEvents316 result, one data record
# per channel entry that holds samples, all with one write (all or none of
# them on a failure), with consecutive event ids from -eventid on; answers
# the id that follows the last. timeofday is -timeofday, by default the
# time of the call in microseconds since 1970; timestamp is the event's
# time tag. Channels are the board's numbers: for
# readEvents, bit b of an event's mask stands for its entries' group of
# slots b*size to b*size+size-1, size being entries over set bits (the
# group size readEvents was given); for readEvents316 channel ch of group g
# is 8*g+ch, its trigger channel 32+g. With -board, a readout read with
# another group size than the board's, or with the other readout
# sub-command, is refused; -groupsize, when given, must be the readout's.
proc ::VELK::record::events {file readout args} {
    variable sampleBits
    set o [options $args {-board {} -groupsize {} -eventid 0 -digitizerid 0 -settingsid 0 -timeofday {}}]
    set events [readoutEvents $readout]
    set board [dict get $o -board]
    set info [expr {$board eq "" ? {} : [boardInfo $board]}]
    set bits [expr {$board eq "" ? [dict get [family xx316] bits] : [dict get $info bits]}]
    set shift [expr {$sampleBits - $bits}]
    set timeOfDay [dict get $o -timeofday]
    if {$timeOfDay eq ""} {
        set timeOfDay [clock microseconds]
    }
    set eventId [dict get $o -eventid]
    set records {}
    foreach event $events {
        lassign $event pattern mask timeTag entries
        set fields [dict create eventid [expr {$eventId & 0xFFFFFFFF}] \
            digitizerid [dict get $o -digitizerid] settingsid [dict get $o -settingsid] \
            timestamp [expr {$timeTag & 0xFFFFFFFF}] timeofday $timeOfDay]
        foreach channel [entryChannels $mask $entries $info [dict get $o -groupsize]] entry $entries {
            lassign $entry count code
            if {$count > 0} {
                set entryFields [dict replace $fields channel $channel]
                if {$code == 8} { dict set entryFields shift $shift }
                lappend records [entryRecord $entryFields $entry]
            }
        }
        incr eventId
    }
    if {[llength $records]} {
        VELK::binaryout write $file {*}$records
    }
    return $eventId
}

# The events of a readout result, which must be the whole answer of
# readEvents or readEvents316: {count events} with count events, or 0.
proc ::VELK::record::readoutEvents {readout} {
    set shape "the whole answer of readEvents or readEvents316, {count {event ...}}\
        with each event {pattern mask time-tag {{count code samples} ...}}"
    if {[catch {
        set length [llength $readout]
        set count [lindex $readout 0]
        set events [lindex $readout 1]
        expr {$length in {1 2} && [string is entier -strict $count]
              && $count == ($length == 2 ? [llength $events] : 0)}
    } whole] || !$whole} {
        return -code error -errorcode {VELK VALUE READOUT} "Invalid readout: expected $shape"
    }
    set index 0
    foreach event $events {
        if {[catch {
            set whole [expr {[llength $event] == 4}]
            foreach entry [lindex $event 3] {
                set whole [expr {$whole && [llength $entry] == 3 && [string is entier -strict [lindex $entry 0]]}]
            }
        }] || !$whole} {
            return -code error -errorcode {VELK VALUE READOUT} \
                "Invalid readout: event $index is not {pattern mask time-tag {{count code samples} ...}}"
        }
        incr index
    }
    return $events
}

# The channel of each entry of an event, from its mask (see events); info
# is the board's description or empty, given the group size that -groupsize
# gave or empty.
proc ::VELK::record::entryChannels {mask entries info given} {
    variable x316Groups
    if {![llength $entries]} { return {} }
    set bits {}
    for {set bit 0} {$bit < 32} {incr bit} {
        if {$mask >> $bit & 1} { lappend bits $bit }
    }
    set x316 [expr {[lindex $entries 0 1] == 8}]
    if {[dict size $info] && $x316 != ([dict get $info readout] eq "readEvents316")} {
        readoutRefused "it holds [expr {$x316 ? "readEvents316" : "readEvents"}] events, but the board is read\
            with [dict get $info readout]"
    }
    if {$x316} {
        # Position 9*g+ch: the mask's bit, and past bit 31 (channels 5 to 8
        # of group 3) the entries that follow.
        set boardChannels [expr {[dict size $info] ? [dict get $info channels] : 8 * $x316Groups}]
        for {set bit 32} {[llength $bits] < [llength $entries]} {incr bit} {
            lappend bits $bit
        }
        return [lmap bit $bits {
            expr {$bit % 9 == 8 ? $boardChannels + $bit / 9 : 8 * ($bit / 9) + $bit % 9}
        }]
    }
    if {![llength $bits]} { return {} }
    set size [expr {[llength $entries] / [llength $bits]}]
    if {$size * [llength $bits] != [llength $entries]} {
        readoutRefused "an event has [llength $entries] entries for [llength $bits] mask bits"
    }
    if {$given ne "" && $given != $size} {
        readoutRefused "it was read with group size $size, not the -groupsize $given given"
    }
    if {[dict size $info] && $size != [dict get $info groupSize]} {
        readoutRefused "it was read with group size $size, but the board has [dict get $info groupSize]\
            channels to a mask bit: read it with readEvents handle mode [dict get $info groupSize]"
    }
    set channels {}
    foreach bit $bits {
        for {set slot 0} {$slot < $size} {incr slot} {
            lappend channels [expr {$bit * $size + $slot}]
        }
    }
    return $channels
}

proc ::VELK::record::readoutRefused {why} {
    return -level 2 -code error -errorcode {VELK VALUE READOUT} "Refused readout: $why"
}

# VELK::record::entry file fields entry
# Writes one data record: fields holds eventid, digitizerid, settingsid,
# timestamp, timeofday, channel and, if given, shift; entry is a channel
# entry {count code samples}. See entryRecord.
proc ::VELK::record::entry {file fields entry} {
    VELK::binaryout write $file [entryRecord $fields $entry]
}

# The data record of a channel entry {count code samples} with the fields
# given: code 2 a byte array of 16-bit samples (readEvents), stored as they
# are; code 0 a list of integers, stored as they are; code 8 one of
# single-precision floats (readEvents316), each stored as
# round(value * 2^shift) held to 0 to 65535 (not-a-number as 0). shift is
# the fields' (by default 0, and for floats 4, the fractional bits a 12-bit
# xx316 sample keeps in 16).
proc ::VELK::record::entryRecord {fields entry} {
    variable sampleBits
    lassign $entry count code data
    switch -- $code {
        2 {
            # A byte array stays one when it is taken whole.
            set samples [expr {[string length $data] == 2 * $count
                               ? $data : [string range $data 0 [expr {2 * $count - 1}]]}]
            set shift 0
        }
        8 {
            set shift [expr {$sampleBits - [dict get [family xx316] bits]}]
            if {[dict exists $fields shift]} { set shift [dict get $fields shift] }
            set samples [::VELK::digitizer floatsToSamples $data $count $shift]
        }
        0 { set samples $data; set shift 0 }
        default {
            return -code error -errorcode [list VELK VALUE WORD $code {0 2 8}] \
                "Invalid sample code $code: it must be 0, 2 or 8"
        }
    }
    dict merge [dict create type data shift $shift] $fields [dict create numsamples $count samples $samples]
}
