# The scope's board: opens and sets it up, reads its events each time it
# interrupts and turns them into the events the scope hands on (see
# scopecore.tcl).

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
#   rate          the simulated board's pulses per second, each an event when
#                 free-running, what the channels see in self mode
#   threshold     the self-trigger level, in ADC counts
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
        # The group enables; a group board's channel enables are the same mask.
        $dgtz setGroupEnables $board $groups
    } else {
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

# The DC offset (0 to 65535) the open board keeps for a channel: on a board
# with groups, the offset of the channel's group.
proc scopecore::dcOffset {channel} {
    variable dgtz
    variable board
    variable boardInfo
    requireBoard
    set size [dict get $boardInfo groupSize]
    if {$size > 1} {
        return [$dgtz getGroupDCOffset $board [expr {$channel / $size}]]
    }
    $dgtz getChannelDCOffset $board $channel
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
    set self [expr {[dict get $setup trigger] eq "self"}]
    # The simulated board's pulses reach the external trigger input, which
    # makes the free-running trigger, and every channel, where the
    # self-triggers catch them.
    set rate [expr {$free || $self ? [dict get $setup rate] : 0}]
    $dgtz setExtTriggerMode $board [expr {$free ? "acq" : "disabled"}]
    if {$self} {
        # The board's own channels: an "xx316" trigger channel has no threshold.
        foreach channel [dict get $setup channels] {
            if {$channel >= [dict get $boardInfo channels]} continue
            $dgtz setChannelTriggerThreshold $board $channel [dict get $setup threshold]
        }
        $dgtz setChannelSelfTrigger $board acq $mask
    } else {
        $dgtz setChannelSelfTrigger $board disabled $all
    }
    if {[dict get $boardInfo simulated]} {
        # The simulated board's pulses (a rate of 0 stops them), and its
        # "xx316" groups' trigger channels when one is shown.
        signal -rate $rate -triggerChannel [expr {[llength [triggerChannelGroups]] > 0}]
    } elseif {$free && $rate > 0} {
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

# scopecore::measureLevels ?timeout?
# Measures the open board's channels on one event taken by a software
# trigger, while the acquisition is stopped: answers channel -> the
# dictionary that measure gives (baseline, noise, peak, peakTime, in counts
# and samples), or an empty dictionary when no event came within timeout
# milliseconds. The board is left stopped and empty: the event is neither
# delivered nor recorded.
proc scopecore::measureLevels {{timeout 1000}} {
    variable dgtz
    variable board
    variable acquiring
    variable setup
    requireBoard
    if {$acquiring} { error "the levels are measured while the acquisition is stopped" }
    $dgtz clearData $board
    $dgtz startAcquisition $board
    try {
        $dgtz trigger $board
        set deadline [expr {[clock milliseconds] + $timeout}]
        while {![llength [set events [readTransfer]]] && [clock milliseconds] < $deadline} {
            after 2
        }
    } finally {
        $dgtz stopAcquisition $board
        $dgtz clearData $board
    }
    set levels {}
    if {![llength $events]} { return $levels }
    set postTrigger [dict get [dict merge [defaultSetup] $setup] postTrigger]
    dict for {channel entry} [dict get [lindex $events 0] channels] {
        set samples [samples $entry]
        dict set levels $channel [measure $samples [triggerSample [llength $samples] $postTrigger]]
    }
    return $levels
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
# each entry going to the channel at its place in channels. The time tag is
# the board's 32-bit counter, so it is kept unsigned.
proc scopecore::eventOf {timeTag entries channels} {
    set byChannel {}
    foreach channel $channels entry $entries {
        # llength, not a comparison with "": that would make text of the samples.
        if {![llength $entry] || $channel eq ""} break
        lassign $entry count code data
        if {$count > 0} { dict set byChannel $channel [list $code $count $data] }
    }
    dict create timeTag [expr {$timeTag & 0xFFFFFFFF}] channels $byChannel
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
