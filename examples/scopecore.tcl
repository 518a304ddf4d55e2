# The scope's logic without a display (examples/scope.tcl is its Tk face):
# opens and sets up a board, reads its events each time it interrupts, turns
# channel entries into sample lists reduced to a display's width, measures
# event and data rates, and records events to, or replays them from, data
# files in the format that VELK::binaryin reads.
#
# An event, as this file hands it on, is a dictionary:
#   timeTag   the board's trigger time tag
#   channels  channel number -> {code count data}: code 2 data is a byte array
#             of 16-bit samples, code 8 one of 32-bit floats, code 0 a list
# The trigger channel of "xx316" group g is numbered channels + g, after the
# board's own channels.

package require velkdigitizer

namespace eval scopecore {
    variable dgtz ::VELK::digitizer
    variable board ""        ;# handle name of the open board, empty when none
    variable boardInfo {}    ;# what the open board is (see describeBoard)
    variable setup {}        ;# the set-up last applied (see configure)
    variable acquiring 0
    variable servicePending 0 ;# a readout is asked for at the next idle moment
    variable reading 0        ;# a readout is under way
    variable readAgain 0      ;# a readout was asked for while one was under way
    variable consumer {}     ;# command prefix called with each batch of events read
    variable errorHandler {} ;# command prefix called with the message of a failed readout
    variable indexLists {}   ;# sample count -> the list 0 .. count-1 (the x values)
    variable entryChannelLists {} ;# readout/mask/parameter -> channels of the entries
    variable totals {events 0 bytes 0}
    variable rateMark {}     ;# {milliseconds events bytes} at the last rate sample

    # Family words of getInfo and the codes a data file stores for them.
    variable familyCodes {
        xx310 0 xx311 1 xx312 2 xx313 3 xx314 4 xx315 5 xx316 6 xx317 7
        xx318 8 xx319 9 xx320 11 xx321 12 xx322 14
    }
    variable readMode slaveTerminatedBLT
    # Transfers read in one go before the rest is left to the event loop, so
    # that a flood of data never freezes the display.
    variable transfersPerService 4
}

# --- The board ---------------------------------------------------------------

# scopecore::openBoard ?profile? ?connection?
# Opens a board (closing the one open before) and resets it. With the
# simulated board, profile names the kind of board it creates. Returns the
# board's description (see describeBoard) with three keys added: profile,
# simulated (1 when the simulated board's control package is there) and
# simulatorHandle (the board's handle in that package).
proc scopecore::openBoard {{profile ""} {connection {usb 0}}} {
    variable dgtz
    variable board
    variable boardInfo
    closeBoard
    if {$profile ne ""} {
        simulator profile $profile
    }
    set board [$dgtz open {*}$connection]
    $dgtz reset $board
    set boardInfo [describeBoard $board]
    dict set boardInfo profile $profile
    set simulated [expr {[profiles] ne ""}]
    dict set boardInfo simulated $simulated
    dict set boardInfo simulatorHandle [expr {$simulated ? [lindex [velksim::boards] end] : ""}]
    return $boardInfo
}

# Stops the acquisition of the open board and closes it; nothing when none is
# open. The board is closed even when stopping fails, and forgotten even when
# the library refuses to close it.
proc scopecore::closeBoard {} {
    variable dgtz
    variable board
    variable acquiring
    if {$board eq ""} return
    try {
        stop
    } finally {
        set handle $board
        set board ""
        set acquiring 0
        $dgtz close $handle
    }
}

# scopecore::simulator command ?arg ...?
# Runs a command of the simulated board's control package velksim; an error
# names what needs the simulator when the package is not there.
proc scopecore::simulator {command args} {
    if {[catch {package require velksim}]} {
        error "$command needs the simulated board (package velksim)"
    }
    velksim::$command {*}$args
}

# The board profiles the simulated board offers, or none without it.
proc scopecore::profiles {} {
    if {[catch {package require velksim}]} { return {} }
    velksim::profiles
}

# The description of an open board, a dictionary: getInfo's fields (model
# channels family roc amc serial revision bits), the family's data-file code
# (familyCode), the readout sub-command (readout) and the number of channels
# behind one bit of an event's slot mask (groupSize, 1 without groups).
proc scopecore::describeBoard {handle} {
    variable dgtz
    variable familyCodes
    lassign [$dgtz getInfo $handle] model channels formFactor family roc amc serial revision bits
    dict create model $model channels $channels family $family \
        familyCode [expr {[dict exists $familyCodes $family]
                          ? [dict get $familyCodes $family] : 0}] \
        bits $bits serial $serial revision $revision roc $roc amc $amc \
        groupSize [groupSize $handle] \
        readout [expr {$family eq "xx316" ? "readEvents316" : "readEvents"}]
}

# The channels of a board's group 0, or 1 on a board that has no groups.
proc scopecore::groupSize {handle} {
    variable dgtz
    if {[catch {$dgtz getChannelGroupMask $handle 0} mask] || $mask == 0} {
        return 1
    }
    set size 0
    for {} {$mask != 0} {set mask [expr {($mask & 0xFFFFFFFF) >> 1}]} {
        incr size [expr {$mask & 1}]
    }
    return $size
}

# --- Set-up and acquisition ---------------------------------------------------

# The set-up the scope starts with; configure takes any of these keys:
#   channels      channel numbers to acquire and show
#   recordLength  samples per channel and event
#   postTrigger   share of the record after the trigger, in per cent
#   trigger       software (the Trigger button only), free (a free-running
#                 trigger of the simulated board at rate per second) or self
#                 (the channels trigger when they cross threshold)
#   rate, threshold
#   offsets       channel -> DC offset (0 to 65535) for the channels whose
#                 baseline is moved; on boards with groups, the group's
proc scopecore::defaultSetup {} {
    dict create channels {0 1 2 3} recordLength 1024 postTrigger 50 \
        trigger free rate 100 threshold 2000 offsets {}
}

# scopecore::configure setup
# Checks a set-up (keys of defaultSetup; missing keys keep their value) and
# applies it to the open board. Returns the whole set-up now in force; a
# set-up that fails its checks changes nothing.
proc scopecore::configure {changes} {
    variable dgtz
    variable board
    variable boardInfo
    variable setup
    requireBoard
    set next [dict merge [defaultSetup] $setup $changes]
    checkSetup $next
    set setup $next
    # Boards may keep a record length per channel: every channel gets it.
    for {set channel 0} {$channel < [dict get $boardInfo channels]} {incr channel} {
        $dgtz setRecordLength $board [dict get $setup recordLength] $channel
    }
    $dgtz setPostTrigger $board [dict get $setup postTrigger]
    applyEnables
    applyOffsets
    $dgtz setSwTriggerMode $board acq
    applyTrigger
    # One interrupt per batch of events: a fast free-running trigger raises
    # about 50 interrupts a second, slow triggers one per event.
    set perInterrupt [expr {[dict get $setup trigger] eq "free"
        ? max(1, min(1023, int([dict get $setup rate] / 50))) : 1}]
    $dgtz setInterruptConfig $board 1 1 0 $perInterrupt explicit
    recorder::noteSetup
    return $setup
}

# Refuses a set-up with a value of the wrong kind: the error names the key,
# the value and what it must be.
proc scopecore::checkSetup {candidate} {
    set offsets [dict get $candidate offsets]
    if {[catch {dict size $offsets}]} {
        error "bad offsets \"$offsets\": must be a dictionary of channels and DC offsets"
    }
    dict set candidate offsetChannels [dict keys $offsets]
    dict set candidate offsetValues [dict values $offsets]
    # key, whether it holds a list, the test of one value, what a value must be
    foreach {key many test expected} {
        channels       1 {[string is integer -strict $v] && $v >= 0} "channel numbers"
        recordLength   0 {[string is integer -strict $v] && $v >= 1} "a whole number of samples, 1 or more"
        postTrigger    0 {[string is integer -strict $v] && $v >= 0 && $v <= 100} "a per cent from 0 to 100"
        trigger        0 {$v in {software free self}} "software, free or self"
        rate           0 {[string is double -strict $v] && $v >= 0} "a rate of 0 or more per second"
        threshold      0 {[string is integer -strict $v] && $v >= 0} "a whole number of counts, 0 or more"
        offsetChannels 1 {[string is integer -strict $v] && $v >= 0} "channel numbers"
        offsetValues   1 {[string is integer -strict $v] && $v >= 0 && $v <= 65535} "DC offsets from 0 to 65535"
    } {
        set values [dict get $candidate $key]
        foreach v [expr {$many ? $values : [list $values]}] {
            if {![expr $test]} {
                if {$key in {offsetChannels offsetValues}} {
                    error "bad offsets \"$offsets\": must be $expected"
                }
                error "bad $key \"$values\": must be $expected"
            }
        }
    }
}

proc scopecore::requireBoard {} {
    variable board
    if {$board eq ""} { error "no board is open" }
}

# The mask of the set-up's channels that the board has.
proc scopecore::channelMask {} {
    variable setup
    variable boardInfo
    set mask 0
    foreach channel [dict get $setup channels] {
        if {$channel >= 0 && $channel < [dict get $boardInfo channels]} {
            set mask [expr {$mask | (1 << $channel)}]
        }
    }
    return $mask
}

# Enables the set-up's channels. On a board with groups: every group that
# holds one of them, and in each such group exactly those channels. An
# "xx316" trigger channel (channels + g) enables its group g too.
proc scopecore::applyEnables {} {
    variable dgtz
    variable board
    variable boardInfo
    set mask [channelMask]
    set size [dict get $boardInfo groupSize]
    set channels [dict get $boardInfo channels]
    set triggerGroups [triggerChannelGroups]
    if {$size > 1} {
        set groups 0
        for {set group 0} {$group * $size < $channels} {incr group} {
            set members [expr {($mask >> ($group * $size)) & ((1 << $size) - 1)}]
            if {$members || $group in $triggerGroups} {
                set groups [expr {$groups | (1 << $group)}]
                $dgtz setChannelGroupMask $board $group $members
            }
        }
        $dgtz setGroupEnables $board $groups
    }
    if {$channels <= 32} {
        $dgtz setChannelEnables $board $mask
    }
}

# The groups whose "xx316" trigger channel the set-up shows.
proc scopecore::triggerChannelGroups {} {
    variable setup
    variable boardInfo
    if {[dict get $boardInfo readout] ne "readEvents316"} { return {} }
    set channels [dict get $boardInfo channels]
    lmap channel [dict get $setup channels] {
        if {$channel < $channels} continue
        expr {$channel - $channels}
    }
}

# Sets the DC offsets of the set-up: per channel, or on a board with groups
# per group of the channel.
proc scopecore::applyOffsets {} {
    variable dgtz
    variable board
    variable boardInfo
    variable setup
    set size [dict get $boardInfo groupSize]
    dict for {channel offset} [dict get $setup offsets] {
        if {$size > 1} {
            $dgtz setGroupDCOffset $board [expr {$channel / $size}] $offset
        } else {
            $dgtz setChannelDCOffset $board $channel $offset
        }
    }
}

# Sets the trigger source of the set-up.
proc scopecore::applyTrigger {} {
    variable dgtz
    variable board
    variable setup
    variable boardInfo
    set mask [expr {[channelMask] & 0xFFFFFFFF}]
    set all [expr {[dict get $boardInfo channels] >= 32 ? 0xFFFFFFFF
                   : (1 << [dict get $boardInfo channels]) - 1}]
    set free [expr {[dict get $setup trigger] eq "free"}]
    set rate [expr {$free ? [dict get $setup rate] : 0}]
    # The free-running trigger comes in as the external trigger.
    $dgtz setExtTriggerMode $board [expr {$free ? "acq" : "disabled"}]
    if {[dict get $setup trigger] eq "self"} {
        foreach channel [dict get $setup channels] {
            $dgtz setChannelTriggerThreshold $board $channel [dict get $setup threshold]
        }
        $dgtz setChannelSelfTrigger $board acq $mask
    } else {
        $dgtz setChannelSelfTrigger $board disabled $all
    }
    if {[dict get $boardInfo simulated]} {
        # The simulated board's free-running trigger (a rate of 0 stops it),
        # and its "xx316" groups' trigger channels when one is shown.
        signal -rate $rate -triggerChannel [expr {[llength [triggerChannelGroups]] > 0}]
    } elseif {$rate > 0} {
        error "a free-running trigger needs the simulated board (package velksim)"
    }
}

# scopecore::signal ?option value ...?
# The signal the simulated board digitizes (velksim::signal options such as
# -shape, -amplitude, -noise): sets the options given, answers them all.
proc scopecore::signal {args} {
    variable boardInfo
    requireBoard
    set handle [dict get $boardInfo simulatorHandle]
    if {[llength $args]} { simulator signal $handle {*}$args }
    simulator signal $handle
}

# scopecore::start consumer ?errorHandler?
# Starts the acquisition. Each time the board interrupts, the events it holds
# are read and `consumer` is called with the list of them (see the top of
# this file); a readout that fails calls `errorHandler` with its message.
proc scopecore::start {consumerCommand {errorCommand {}}} {
    variable dgtz
    variable board
    variable consumer
    variable errorHandler
    variable acquiring
    requireBoard
    set consumer $consumerCommand
    set errorHandler $errorCommand
    $dgtz onInterrupt $board [list [namespace current]::serviceInterrupt]
    $dgtz startAcquisition $board
    set acquiring 1
}

# Stops the acquisition, delivers the events still on the board and disarms
# the interrupt script. Nothing when not acquiring.
proc scopecore::stop {} {
    variable dgtz
    variable board
    variable acquiring
    variable servicePending
    if {!$acquiring} return
    set acquiring 0
    after cancel [namespace current]::service
    set servicePending 0
    $dgtz stopAcquisition $board
    $dgtz onInterrupt $board {}
    deliverPending
}

# Sends the board a software trigger.
proc scopecore::trigger {} {
    variable dgtz
    variable board
    requireBoard
    $dgtz trigger $board
}

# The board's interrupt script. It only asks for a readout at the event
# loop's next idle moment: interrupts that come while one is pending add
# nothing, and the display gets its turn between two readouts however fast
# the board fills.
proc scopecore::serviceInterrupt {} {
    variable acquiring
    variable servicePending
    if {!$acquiring || $servicePending} return
    set servicePending 1
    after idle [namespace current]::service
}

# Delivers what the board holds; a failure goes to the error handler.
proc scopecore::service {} {
    variable servicePending
    variable errorHandler
    set servicePending 0
    if {[catch {deliverPending} message]} {
        if {$errorHandler eq ""} { return -code error $message }
        {*}$errorHandler $message
    }
}

# Reads up to transfersPerService transfers and hands their events to the
# consumer; when the board may hold more, asks for another readout. Answers
# the number of events delivered.
#
# readEvents316 runs the event loop while it reads, so this can be called
# again from inside its own readout (an interrupt, a Stop button). Such a
# call reads nothing: the readout under way reads again when it is done, or
# empties the board if the acquisition was stopped meanwhile. Events so reach
# the consumer in the board's order.
proc scopecore::deliverPending {} {
    variable transfersPerService
    variable consumer
    variable reading
    variable readAgain
    variable acquiring
    if {$reading} {
        set readAgain 1
        return 0
    }
    set events {}
    set reading 1
    try {
        for {set n 0} {$n < $transfersPerService} {incr n} {
            set batch [readTransfer]
            if {![llength $batch]} break
            lappend events {*}$batch
        }
    } finally {
        set reading 0
    }
    if {[llength $events]} {
        count $events
        recorder::write $events
        if {$consumer ne ""} { {*}$consumer $events }
    }
    set delivered [llength $events]
    if {$n == $transfersPerService || $readAgain} {
        set readAgain 0
        if {$acquiring} {
            serviceInterrupt
        } else {
            incr delivered [deliverPending]
        }
    }
    return $delivered
}

# The events of one block transfer from the open board.
proc scopecore::readTransfer {} {
    variable dgtz
    variable board
    variable boardInfo
    variable readMode
    # Taken before the readout: the event loop may run inside it.
    set channels [dict get $boardInfo channels]
    set size [dict get $boardInfo groupSize]
    if {[dict get $boardInfo readout] eq "readEvents316"} {
        lassign [$dgtz readEvents316 $board $readMode] count events
        return [lmap event $events { fromReadEvents316 $event $channels }]
    }
    lassign [$dgtz readEvents $board $readMode $size] count events
    lmap event $events { fromReadEvents $event $size }
}

# An event of readEvents as this file hands it on; slots without samples are
# left out.
proc scopecore::fromReadEvents {event size} {
    lassign $event pattern mask timeTag entries
    eventOf $timeTag $entries [entryChannels readEvents $mask $size]
}

# An event of readEvents316 as this file hands it on.
proc scopecore::fromReadEvents316 {event boardChannels} {
    lassign $event zero mask timeTag entries
    eventOf $timeTag $entries [entryChannels readEvents316 $mask $boardChannels]
}

# The event dictionary of a time tag and channel entries {count code data},
# each entry going to the channel at its place in channels.
proc scopecore::eventOf {timeTag entries channels} {
    set byChannel {}
    foreach channel $channels entry $entries {
        # llength, not a comparison with "": that would make text of the samples.
        if {![llength $entry] || $channel eq ""} break
        lassign $entry count code data
        if {$count > 0} { dict set byChannel $channel [list $code $count $data] }
    }
    dict create timeTag $timeTag channels $byChannel
}

# scopecore::entryChannels readout mask parameter
# The channel of each entry of an event with this mask, kept for the next
# event with the same mask.
#  - readEvents (parameter: group size): each mask bit b stands for the slots
#    b*size to b*size+size-1.
#  - readEvents316 (parameter: the board's channels): channel ch (8 for the
#    trigger channel) of group g owns bit 9g+ch and is numbered 8g+ch, the
#    trigger channel channels+g; the four positions past bit 31 have no bit,
#    so the entries beyond the set bits are theirs, in order.
proc scopecore::entryChannels {readout mask parameter} {
    variable entryChannelLists
    set key $readout/$mask/$parameter
    if {[dict exists $entryChannelLists $key]} {
        return [dict get $entryChannelLists $key]
    }
    set channels {}
    if {$readout eq "readEvents"} {
        for {set bit 0} {$bit * $parameter < 64 && $bit < 32} {incr bit} {
            if {($mask >> $bit) & 1} {
                for {set k 0} {$k < $parameter} {incr k} {
                    lappend channels [expr {$bit * $parameter + $k}]
                }
            }
        }
    } else {
        for {set position 0} {$position < 36} {incr position} {
            if {$position < 32 && !(($mask >> $position) & 1)} continue
            set group [expr {$position / 9}]
            lappend channels [expr {$position % 9 == 8 ? $parameter + $group
                                                      : 8 * $group + $position % 9}]
        }
    }
    dict set entryChannelLists $key $channels
    return $channels
}

# --- Traces --------------------------------------------------------------------

# The samples of a channel entry {code count data} as a list of numbers.
proc scopecore::samples {entry} {
    variable dgtz
    lassign $entry code count data
    switch -- $code {
        0 { return $data }
        2 { return [$dgtz traceToList $data $count 2] }
        8 {
            binary scan $data r$count values
            return $values
        }
        default { error "unknown sample code $code" }
    }
}

# scopecore::reduce samples first last columns
# Reduces the samples whose index lies in [first, last) to one minimum and
# maximum per display column 0 .. columns. Returns {xs ys}: the sample
# position of each point (two per column) and its value, ready to be scaled
# onto a canvas and drawn as one line.
proc scopecore::reduce {samples first last columns} {
    variable dgtz
    set count [llength $samples]
    set first [expr {max(0, $first)}]
    set last [expr {min($count, $last)}]
    if {$last <= $first} { return {{} {}} }
    set xs [indexList $count]
    lassign [$dgtz clip $xs $first $last] from to
    $dgtz decimate [list [lrange $xs $from $to] [lrange $samples $from $to]] \
        0 $columns $first $last
}

# The list 0 .. count-1, kept for the next trace of the same length.
proc scopecore::indexList {count} {
    variable indexLists
    if {![dict exists $indexLists $count]} {
        set xs {}
        for {set i 0} {$i < $count} {incr i} { lappend xs $i }
        dict set indexLists $count $xs
    }
    dict get $indexLists $count
}

# --- Rates ---------------------------------------------------------------------

# Adds a batch of events to the totals: events, and bytes of samples.
proc scopecore::count {events} {
    variable totals
    set bytes 0
    foreach event $events {
        dict for {channel entry} [dict get $event channels] {
            lassign $entry code count
            incr bytes [expr {$count * ($code == 8 ? 4 : 2)}]
        }
    }
    dict incr totals events [llength $events]
    dict incr totals bytes $bytes
}

# The events and sample bytes counted since the scope started.
proc scopecore::totals {} {
    variable totals
    return $totals
}

# scopecore::rates ?now?
# Events per second and bytes of samples per second since the previous call
# (the first call only sets the mark and answers 0 0). now is in milliseconds.
proc scopecore::rates {{now ""}} {
    variable totals
    variable rateMark
    if {$now eq ""} { set now [clock milliseconds] }
    set current [list $now [dict get $totals events] [dict get $totals bytes]]
    set result {0.0 0.0}
    if {[llength $rateMark]} {
        lassign $rateMark then events bytes
        set seconds [expr {($now - $then) / 1000.0}]
        if {$seconds > 0} {
            set result [list [expr {([dict get $totals events] - $events) / $seconds}] \
                             [expr {([dict get $totals bytes] - $bytes) / $seconds}]]
        }
    }
    set rateMark $current
    return $result
}

# --- Recording -----------------------------------------------------------------
#
# A recording is a data file written with VELK::binaryout and the package's
# ::VELK::record procedures: the board's descriptor (digitizerid 0), a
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
    VELK::record::digitizer $file $::scopecore::board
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
    set size [dict get $::scopecore::boardInfo groupSize]
    set offsets {}
    set thresholds {}
    for {set ch 0} {$ch < $channels} {incr ch} {
        lappend offsets [expr {$size > 1 ? [$dgtz getGroupDCOffset $board [expr {$ch / $size}]]
                                         : [$dgtz getChannelDCOffset $board $ch]}]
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
                [list 0 [dict get $record numsamples] [dict get $record samples]]
        }
        set record ""
    }
    return $event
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
