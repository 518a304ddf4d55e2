# The scope's window: its controls and what they do (see scope.tcl).

# --- Window ---------------------------------------------------------------------

proc scope::build {} {
    variable plot
    wm title . "acqbridge scope"
    ttk::style configure Rate.TLabel -font TkHeadingFont
    ttk::frame .bar -padding {6 4}
    canvas $plot -width 820 -height 480 -background #11161c -highlightthickness 0
    ttk::frame .side -padding {6 0}
    ttk::frame .status -padding {6 2}
    grid .bar - -sticky ew
    grid $plot .side -sticky nsew
    buildMeasurementTable .measures
    grid .measures x -sticky ew -padx 6
    grid .status - -sticky ew
    grid columnconfigure . 0 -weight 1
    grid rowconfigure . 1 -weight 1
    buildToolBar .bar
    buildBoardPanel .side.board
    buildChannelPanel .side.channels
    buildAcquisitionPanel .side.acq
    buildTriggerPanel .side.trigger
    buildSignalPanel .side.signal
    foreach panel {board channels acq trigger signal} {
        pack .side.$panel -fill x -pady {0 4}
    }
    buildStatusBar .status
    bind $plot <Configure> [namespace code requestRedraw]
    bind $plot <ButtonPress-1> [namespace code {zoomStart %x}]
    bind $plot <B1-Motion> [namespace code {zoomDrag %x}]
    bind $plot <ButtonRelease-1> [namespace code {zoomEnd %x}]
    bind $plot <Double-Button-1> [namespace code zoomFull]
    bind $plot <Button-3> [namespace code zoomFull]
}

# Start, stop, trigger, record and replay; the sample window and value axis drawn.
proc scope::buildToolBar {w} {
    set ns [namespace current]
    ttk::button $w.start -text Start -command [namespace code start]
    ttk::button $w.stop -text Stop -command [namespace code stop]
    ttk::button $w.fire -text Trigger -command [namespace code softwareTrigger]
    ttk::checkbutton $w.record -text "Record to file" -variable ${ns}::ui(recording) \
        -command [namespace code recordToggled]
    ttk::button $w.replay -text "Replay file…" -command [namespace code chooseReplay]
    ttk::label $w.fromLabel -text "Samples"
    ttk::entry $w.from -textvariable ${ns}::ui(zoomFirst) -width 6
    ttk::label $w.toLabel -text to
    ttk::entry $w.to -textvariable ${ns}::ui(zoomLast) -width 6
    ttk::button $w.full -text "Whole record" -command [namespace code zoomFull]
    ttk::radiobutton $w.fullScale -text "Full scale" -value full -variable ${ns}::ui(yScale) \
        -command [namespace code requestRedraw]
    ttk::radiobutton $w.auto -text "Fit values" -value auto -variable ${ns}::ui(yScale) \
        -command [namespace code requestRedraw]
    ttk::checkbutton $w.raw -text "Raw units" -onvalue raw -offvalue physical \
        -variable ${ns}::ui(units) -command [namespace code unitsChanged]
    foreach {widget gap} {start 2 stop 2 fire 16 record 8 replay 24 fromLabel 4 from 4 toLabel 4
                          to 4 full 16 fullScale 8 auto 16 raw 0} {
        pack $w.$widget -side left -padx [list 0 $gap]
    }
    foreach {entry key} {from zoomFirst to zoomLast} {
        onTyped $w.$entry [namespace code [list zoomTyped $key]]
    }
}

# Runs command when a typed value is done with: on Return, and when the box
# loses the focus.
proc scope::onTyped {widget command} {
    bind $widget <Return> $command
    bind $widget <FocusOut> $command
}

# A sample typed into the zoom boxes: a whole number, or empty for the end
# of the record in the second box; anything else goes back to what it was.
proc scope::zoomTyped {key} {
    variable ui
    variable zoomShown
    if {[string is integer -strict $ui($key)] && $ui($key) >= 0
        || ($key eq "zoomLast" && $ui($key) eq "")} {
        dict set zoomShown $key $ui($key)
    } else {
        set ui($key) [dict get $zoomShown $key]
    }
    requestRedraw
}

proc scope::buildBoardPanel {w} {
    ttk::labelframe $w -text Board -padding 4
    ttk::combobox $w.profile -textvariable [namespace current]::ui(profile) \
        -values [scopecore::profiles] -state readonly -width 12
    ttk::label $w.model -textvariable [namespace current]::ui(board) -justify left
    grid $w.profile -sticky w
    grid $w.model -sticky w
    bind $w.profile <<ComboboxSelected>> [namespace code openBoard]
}

# The channel buttons (see buildChannelButtons), and for the channel chosen
# its DC offset on the board and its position on the plot.
proc scope::buildChannelPanel {w} {
    ttk::labelframe $w -text Channels -padding 4
    ttk::frame $w.buttons
    ttk::label $w.offsetLabel -text "Channel"
    ttk::combobox $w.offsetChannel -textvariable [namespace current]::ui(offsetChannel) \
        -state readonly -width 4
    ttk::label $w.dcLabel -text "DC offset"
    ttk::spinbox $w.offset -textvariable [namespace current]::ui(offsetValue) -from 0 -to 65535 \
        -increment 4096 -width 7 -command [namespace code offsetChanged]
    ttk::label $w.positionLabel -text "Position, div"
    ttk::spinbox $w.position -textvariable [namespace current]::ui(positionValue) -from -8 -to 8 \
        -increment 0.5 -width 7 -command [namespace code positionChanged]
    ttk::button $w.spread -text Spread -width 7 -command [namespace code spreadTraces]
    grid $w.buttons - - -sticky w
    grid $w.offsetLabel $w.offsetChannel -sticky w -pady {4 0} -padx {0 4}
    grid $w.dcLabel $w.offset -sticky w -padx {0 4}
    grid $w.positionLabel $w.position $w.spread -sticky w -padx {0 4}
    bind $w.offsetChannel <<ComboboxSelected>> [namespace code showChannel]
    onTyped $w.offset [namespace code offsetChanged]
    onTyped $w.position [namespace code positionChanged]
}

# Check buttons for the channels of the open board, eight to a row, and on
# an "xx316" board a row for the trigger channels of its groups (TR0 ...).
proc scope::buildChannelButtons {channels {triggerChannels 0}} {
    variable ui
    set w .side.channels.buttons
    destroy {*}[winfo children $w]
    set numbers {}
    for {set ch 0} {$ch < $channels + $triggerChannels} {incr ch} {
        set ui(ch$ch) [expr {$ch in $ui(channels)}]
        checkbutton $w.ch$ch -variable [namespace current]::ui(ch$ch) \
            -text [expr {$ch < $channels ? $ch : "TR[expr {$ch - $channels}]"}] \
            -selectcolor [color $ch] -indicatoron 0 -width 3 -relief flat -offrelief raised \
            -command [namespace code channelsChanged]
        set position [expr {$ch < $channels ? $ch : 8 * (($channels + 7) / 8) + $ch - $channels}]
        grid $w.ch$ch -row [expr {$position / 8}] -column [expr {$position % 8}] -padx 1 -pady 1
        if {$ch < $channels} { lappend numbers $ch }
    }
    .side.channels.offsetChannel configure -values $numbers
    set ui(offsetChannel) [expr {[llength $ui(channels)] ? [lindex $ui(channels) 0] : 0}]
    showChannel
}

# Shows the DC offset and the position of the channel chosen.
proc scope::showChannel {} {
    showOffset
    showPosition
}

# The DC offset the board keeps for the channel chosen (on boards with
# groups, its group's), or the one typed for it, or the usual mid-scale.
proc scope::showOffset {} {
    variable ui
    set channel $ui(offsetChannel)
    if {$::scopecore::board ne "" && ![catch {scopecore::dcOffset $channel} offset]} {
        set ui(offsetValue) $offset
    } elseif {[dict exists $ui(offsets) $channel]} {
        set ui(offsetValue) [dict get $ui(offsets) $channel]
    } else {
        set ui(offsetValue) 32768
    }
}

# A DC offset typed: applied to the board, or when refused, the box shows
# the offset in force again.
proc scope::offsetChanged {} {
    variable ui
    if {$::scopecore::board ne ""
        && ![catch {scopecore::dcOffset $ui(offsetChannel)} offset] && $offset eq $ui(offsetValue)} {
        return
    }
    set previous $ui(offsets)
    dict set ui(offsets) $ui(offsetChannel) $ui(offsetValue)
    if {![applySetup]} {
        set ui(offsets) $previous
        showOffset
    }
}

proc scope::buildAcquisitionPanel {w} {
    ttk::labelframe $w -text Acquisition -padding 4
    ttk::label $w.lengthLabel -text "Record length"
    ttk::combobox $w.length -textvariable [namespace current]::ui(recordLength) -width 7 \
        -values {128 256 512 1024 2048 4096 8192 16384 65536}
    ttk::label $w.postLabel -text "Post trigger %"
    ttk::spinbox $w.post -textvariable [namespace current]::ui(postTrigger) -from 0 -to 100 \
        -increment 10 -width 7 -command [namespace code applySetup]
    grid $w.lengthLabel $w.length -sticky w -pady 1
    grid $w.postLabel $w.post -sticky w -pady 1
    bind $w.length <<ComboboxSelected>> [namespace code applySetup]
    onTyped $w.length [namespace code applySetup]
    onTyped $w.post [namespace code applySetup]
}

proc scope::buildTriggerPanel {w} {
    ttk::labelframe $w -text Trigger -padding 4
    foreach {kind text} {software Software free "Free running" self "Self trigger"} {
        ttk::radiobutton $w.$kind -text $text -value $kind \
            -variable [namespace current]::ui(trigger) -command [namespace code applySetup]
    }
    ttk::label $w.rateLabel -text "Rate /s"
    ttk::spinbox $w.rate -textvariable [namespace current]::ui(rate) -from 1 -to 100000 \
        -increment 50 -width 7 -command [namespace code applySetup]
    ttk::label $w.thresholdLabel -text Threshold
    ttk::spinbox $w.threshold -textvariable [namespace current]::ui(threshold) -from 0 \
        -to 65535 -increment 100 -width 7 -command [namespace code thresholdTyped]
    ttk::button $w.fromBaseline -text "From baseline" -command [namespace code thresholdFromBaseline]
    grid $w.software - -sticky w
    grid $w.free - -sticky w
    grid $w.rateLabel $w.rate -sticky w -padx {18 0}
    grid $w.self - -sticky w
    grid $w.thresholdLabel $w.threshold -sticky w -padx {18 0}
    grid x $w.fromBaseline -sticky w -pady {2 0}
    onTyped $w.rate [namespace code applySetup]
    onTyped $w.threshold [namespace code thresholdTyped]
}

# A threshold typed or stepped: from now on it stays where it is put, until
# "From baseline" is pressed.
proc scope::thresholdTyped {} {
    variable ui
    if {![dict exists $::scopecore::setup threshold]
        || $ui(threshold) ne [dict get $::scopecore::setup threshold]} {
        set ui(thresholdAuto) 0
    }
    applySetup
}

# "From baseline": the threshold goes a little above the baselines of the
# channels shown, measured now, and follows them in self-trigger mode as the
# board, the channels or their DC offsets change.
proc scope::thresholdFromBaseline {} {
    variable ui
    set ui(thresholdAuto) 1
    applySetup 1 1
}

# Sets the threshold a little above the baselines of the channels shown (see
# scopecore::baselineThreshold), measured on one event taken by a software
# trigger, or where their DC offsets put them when no event comes (or the
# board refuses the trigger), and applies it. The acquisition is stopped
# meanwhile.
proc scope::followBaseline {} {
    variable ui
    if {[catch {scopecore::measureLevels} levels]} { set levels {} }
    set channels [lmap channel $ui(channels) {
        expr {$channel < [boardField channels 0] ? $channel : [continue]}
    }]
    set measured {}
    foreach channel $channels {
        if {[dict exists $levels $channel]} {
            set level [dict get $levels $channel]
            lappend measured [list [dict get $level baseline] [dict get $level noise]]
        }
    }
    set bits [boardField bits 12]
    if {![llength $measured]} {
        set measured [lmap channel $channels {
            list [lindex [scopecore::valueScale $bits 1 [channelOffset $channel]] 0] 0
        }]
    }
    if {![llength $measured]} return
    set threshold [scopecore::baselineThreshold $bits $measured]
    if {$threshold != $ui(threshold)} {
        set ui(threshold) $threshold
        scopecore::configure [setupShown]
    }
}

# The simulated board's signal: pulse shape, amplitude and noise.
proc scope::buildSignalPanel {w} {
    ttk::labelframe $w -text "Simulated signal" -padding 4
    ttk::label $w.shapeLabel -text Pulse
    ttk::combobox $w.shape -textvariable [namespace current]::ui(shape) -state readonly \
        -values {exponential gaussian none} -width 11
    ttk::label $w.amplitudeLabel -text Amplitude
    ttk::spinbox $w.amplitude -textvariable [namespace current]::ui(amplitude) -from -60000 \
        -to 60000 -increment 250 -width 7 -command [namespace code signalChanged]
    ttk::label $w.noiseLabel -text Noise
    ttk::spinbox $w.noise -textvariable [namespace current]::ui(noise) -from 0 -to 5000 \
        -increment 5 -width 7 -command [namespace code signalChanged]
    grid $w.shapeLabel $w.shape -sticky w -pady 1
    grid $w.amplitudeLabel $w.amplitude -sticky w -pady 1
    grid $w.noiseLabel $w.noise -sticky w -pady 1
    bind $w.shape <<ComboboxSelected>> [namespace code signalChanged]
    foreach entry {amplitude noise} {
        onTyped $w.$entry [namespace code signalChanged]
    }
}

# Shows the simulated board's signal, or disables the panel for another board.
proc scope::showSignal {} {
    variable ui
    set simulated [expr {[dict exists $::scopecore::boardInfo simulated]
                         && [dict get $::scopecore::boardInfo simulated]}]
    foreach control [winfo children .side.signal] {
        $control state [expr {$simulated ? "!disabled" : "disabled"}]
    }
    if {!$simulated} return
    set signal [scopecore::signal]
    foreach option {shape amplitude noise} {
        set ui($option) [dict get $signal -$option]
    }
}

# Sets the simulated signal shown; a refused value goes back to the signal
# in force.
proc scope::signalChanged {} {
    variable ui
    if {![dict exists $::scopecore::boardInfo simulated]} return
    set options [list -shape $ui(shape) -amplitude $ui(amplitude) -noise $ui(noise)]
    if {[catch {scopecore::signal {*}$options} message]} {
        set ui(status) "Signal refused: $message"
        showSignal
    }
}

proc scope::buildStatusBar {w} {
    foreach {name variable width} {events events 14 eventRate eventRate 14 dataRate dataRate 14} {
        ttk::label $w.$name -textvariable [namespace current]::ui($variable) -width $width \
            -style Rate.TLabel
        pack $w.$name -side left -padx {0 12}
    }
    ttk::label $w.status -textvariable [namespace current]::ui(status) -anchor w
    pack $w.status -side left -fill x -expand 1
}

# --- Positions, units and measurements -----------------------------------------

# The position of the channel chosen, in divisions.
proc scope::showPosition {} {
    variable ui
    set ui(positionValue) [position $ui(offsetChannel)]
}

# A position typed for the channel chosen: a number of divisions, or the
# box shows the position in force again.
proc scope::positionChanged {} {
    variable ui
    variable divisions
    if {[string is double -strict $ui(positionValue)] && abs($ui(positionValue)) <= $divisions} {
        dict set ui(positions) $ui(offsetChannel) $ui(positionValue)
        requestRedraw
    } else {
        set ui(status) "Position refused: \"$ui(positionValue)\" must be a number of divisions from -$divisions to $divisions"
        showPosition
    }
}

# Spreads the channels shown over the plot, the first at the top: each
# gets an equal band of the divisions, its zero in the band's middle.
proc scope::spreadTraces {} {
    variable ui
    variable divisions
    set n [llength $ui(channels)]
    set i 0
    foreach channel $ui(channels) {
        dict set ui(positions) $channel [expr {$divisions * (0.5 - ($i + 0.5) / $n)}]
        incr i
    }
    showPosition
    requestRedraw
}

proc scope::unitsChanged {} {
    requestRedraw
    showMeasurements
}

# The table of measurements under the plot: a row per channel drawn.
proc scope::buildMeasurementTable {w} {
    ttk::style configure Measures.Treeview -background #11161c -fieldbackground #11161c
    ttk::treeview $w -columns {baseline peak peakTime noise} -show {tree headings} -height 4 \
        -selectmode none -style Measures.Treeview
    $w heading #0 -text Channel
    $w column #0 -width 70
    foreach {column text} {baseline Baseline peak Peak peakTime "Peak time" noise "Noise rms"} {
        $w heading $column -text $text
        $w column $column -anchor e -width 120
    }
}

# Measures each channel of the event shown (see scopecore::measure) and
# shows the results in the plot's units: levels in volts (the baseline from
# 0 V, the peak from the baseline) or counts, the peak time from the trigger
# in ns or from the record's start in samples.
proc scope::showMeasurements {} {
    variable shown
    variable ui
    set table .measures
    $table delete [$table children {}]
    if {![llength $shown]} return
    set units [unitsShown]
    set period [dict get [boardScales] period]
    dict for {channel entry} [dict get $shown channels] {
        if {$channel ni $ui(channels)} continue
        set samples [scopecore::samples $entry]
        set trigger [scopecore::triggerSample [llength $samples] $ui(postTrigger)]
        set measured [scopecore::measure $samples $trigger]
        if {[dict get $measured baseline] eq ""} continue
        dict with measured {}
        lassign [valueTransform $channel] zero perCount
        if {$units eq "raw"} {
            set row [list [format %.1f $baseline] [format %.1f $peak] $peakTime [format %.2f $noise]]
        } else {
            set row [list [formatValue [expr {($baseline - $zero) * $perCount}]] \
                         [formatValue [expr {$peak * $perCount}]] \
                         [formatTime [expr {($peakTime - $trigger) * $period}]] \
                         [formatValue [expr {$noise * $perCount}]]]
        }
        $table insert {} end -id ch$channel -text [channelName $channel] -values $row \
            -tags ch$channel
        $table tag configure ch$channel -foreground [color $channel]
    }
}

# A voltage or a time with its unit, in the unit that suits its size.
proc scope::formatValue {volts} {
    lassign [unitFor value $volts] name factor
    format "%.3g %s" [expr {$volts / $factor}] $name
}

proc scope::formatTime {ns} {
    lassign [unitFor time $ns] name factor
    format "%.4g %s" [expr {$ns / $factor}] $name
}

# --- Board, set-up and acquisition ----------------------------------------------

# Opens the board (one of the chosen profile on the simulated board, or the
# board at the connection given on another library) and applies the set-up
# shown. Answers whether both went well.
# A board opened while acquiring goes on acquiring: the acquisition moves
# to the new board, or the status bar says why it stopped.
proc scope::openBoard {} {
    variable ui
    stopReplay
    showLiveBoard
    set wasRunning $ui(running)
    set ui(running) 0
    set profile [expr {[llength [scopecore::profiles]] ? $ui(profile) : ""}]
    if {[catch {scopecore::openBoard $profile $ui(connection)} info]} {
        set ui(board) ""
        set ui(status) "Cannot open the board: $info[expr {$wasRunning ? "; acquisition stopped" : ""}]"
        return 0
    }
    showBoard $info
    showSignal
    spreadTraces
    if {![applySetup 1]} {
        if {$wasRunning} { append ui(status) "; acquisition stopped" }
        return 0
    }
    if {$wasRunning} { start }
    return 1
}

# Shows an open board: its description, and its channel buttons with those
# of the channels chosen that it has.
proc scope::showBoard {info} {
    variable ui
    set ui(board) [format "%s, %s\n%d channels, %d bits" [dict get $info model] \
        [dict get $info family] [dict get $info channels] [dict get $info bits]]
    set triggerChannels [expr {[dict get $info readout] eq "readEvents316" ? 4 : 0}]
    set ui(channels) [lmap ch $ui(channels) {
        if {$ch < [dict get $info channels] + $triggerChannels} { set ch } else continue }]
    buildChannelButtons [dict get $info channels] $triggerChannels
}

# Going live after a file was replayed: the board menu shows the profile
# chosen before (unless another was chosen since), and the board panel the
# open board again.
proc scope::showLiveBoard {} {
    variable ui
    variable fileShown
    variable liveProfile
    if {!$fileShown} return
    set fileShown 0
    if {$ui(profile) ni [scopecore::profiles]} { set ui(profile) $liveProfile }
    if {$::scopecore::board ne ""} { showBoard $::scopecore::boardInfo }
}

# The set-up the controls show, as scopecore::configure takes it.
proc scope::setupShown {} {
    variable ui
    dict create channels $ui(channels) recordLength $ui(recordLength) \
        postTrigger $ui(postTrigger) trigger $ui(trigger) rate $ui(rate) \
        threshold $ui(threshold) offsets $ui(offsets)
}

# Applies the set-up shown to the board when it differs from the one in
# force (always when force is set); a running acquisition is stopped for the
# change and started again. A value of the wrong kind leaves the board and
# a running acquisition as they are, and its box shows the value in force
# again. Answers whether the board has the set-up shown.
proc scope::applySetup {{force 0} {measure 0}} {
    variable ui
    variable quietHint
    requestRedraw
    if {$ui(replaying)} { return 0 }
    set applied [dict merge [scopecore::defaultSetup] $::scopecore::setup]
    set candidate [dict merge [scopecore::defaultSetup] [setupShown]]
    if {[catch {scopecore::checkSetup $candidate} message]} {
        set ui(status) "Set-up refused: $message"
        revertRefused $candidate $applied
        return 0
    }
    if {!$force && $::scopecore::board ne "" && [dict size $::scopecore::setup]
        && $candidate eq $applied} {
        return 1
    }
    try {
        if {$ui(running)} { scopecore::stop }
        scopecore::configure [setupShown]
        # The threshold that follows the baselines is measured for each board
        # opened, and in self-trigger mode for each change of set-up.
        if {$ui(thresholdAuto) && ($ui(trigger) eq "self" || $measure || $force)} {
            followBaseline
        }
        if {$ui(running)} { startReading }
        set ui(status) [expr {$ui(running) ? "Acquiring" : ""}]
        set quietHint 0
        return 1
    } on error message {
        set ui(running) 0
        set ui(status) "Set-up refused: $message"
        return 0
    }
}

# Shows again the value in force of each key of the set-up whose value shown
# fails the checks on its own.
proc scope::revertRefused {candidate applied} {
    variable ui
    foreach key {recordLength postTrigger rate threshold offsets} {
        if {[catch {scopecore::checkSetup [dict replace $applied $key [dict get $candidate $key]]}]} {
            set ui($key) [dict get $applied $key]
        }
    }
}

proc scope::channelsChanged {} {
    variable ui
    set ui(channels) {}
    foreach button [winfo children .side.channels.buttons] {
        set ch [string range [winfo name $button] 2 end]
        if {$ui(ch$ch)} { lappend ui(channels) $ch }
    }
    recolorButtons
    spreadTraces
    applySetup
}

# Gives the channel buttons the colours of the channels shown now.
proc scope::recolorButtons {} {
    foreach button [winfo children .side.channels.buttons] {
        $button configure -selectcolor [color [string range [winfo name $button] 2 end]]
    }
}

proc scope::start {} {
    variable ui
    stopReplay
    showLiveBoard
    if {$ui(running)} return
    if {![expr {$::scopecore::board eq "" ? [openBoard] : [applySetup]}]} return
    try {
        startReading
        set ui(running) 1
        set ui(status) "Acquiring"
    } on error message {
        set ui(status) "Cannot start: $message"
    }
}

# Starts the board with the scope's receivers of events and failures. They
# are plain command names: a `namespace code` script would be joined with
# each batch of events as text, turning every sample buffer into a string.
proc scope::startReading {} {
    variable lastEventAt [clock milliseconds]
    scopecore::start [namespace current]::eventsArrived [namespace current]::readoutFailed
}

proc scope::stop {} {
    variable ui
    stopReplay
    if {!$ui(running)} return
    set ui(running) 0
    scopecore::stop
    set ui(status) "Stopped"
}

proc scope::softwareTrigger {} {
    variable ui
    if {[catch scopecore::trigger message]} { set ui(status) "Trigger refused: $message" }
}

# Receives each batch of events read: the last one is drawn at the next redraw.
proc scope::eventsArrived {events} {
    variable shown
    variable lastEventAt [clock milliseconds]
    variable quietHint
    variable ui
    set shown [lindex $events end]
    if {$quietHint} {
        set quietHint 0
        set ui(status) [expr {$ui(running) ? "Acquiring" : ""}]
    }
    requestRedraw
}

# With self-triggering channels, a hint in the status bar once no event has
# come for quietSeconds: the usual cause is a threshold that the channels'
# pulses never cross.
proc scope::checkQuiet {} {
    variable ui
    variable lastEventAt
    variable quietSeconds
    variable quietHint
    set quiet [expr {([clock milliseconds] - $lastEventAt) / 1000}]
    if {$quietHint || !$ui(running) || $quiet < $quietSeconds
        || ![dict exists $::scopecore::setup trigger]
        || [dict get $::scopecore::setup trigger] ne "self"} {
        return
    }
    set quietHint 1
    set ui(status) "No events for $quietSeconds s: is the threshold\
        ([dict get $::scopecore::setup threshold]) between baseline and pulse? Try \"From baseline\"."
}

proc scope::readoutFailed {message} {
    variable ui
    stop
    set ui(status) "Readout failed: $message"
}

# --- Recording and replay ------------------------------------------------------

proc scope::recordToggled {} {
    variable ui
    if {!$ui(recording)} {
        set count [scopecore::recorder::stop]
        set ui(status) "Recorded $count events to [file tail $ui(recordPath)]"
        set ui(recordPath) ""
        return
    }
    if {$ui(recordPath) eq ""} {
        set ui(recordPath) [tk_getSaveFile -title "Record events to" -defaultextension .dat \
            -initialfile [clock format [clock seconds] -format scope-%Y%m%d-%H%M%S.dat]]
    }
    if {$ui(recordPath) eq ""} {
        set ui(recording) 0
        return
    }
    if {[catch {scopecore::recorder::start $ui(recordPath)} message]} {
        set ui(recording) 0
        set ui(recordPath) ""
        set ui(status) "Cannot record: $message"
        return
    }
    set ui(status) "Recording to [file tail $ui(recordPath)]"
}

proc scope::chooseReplay {} {
    set path [tk_getOpenFile -title "Replay events from" \
        -filetypes {{{Data files} {.dat}} {{All files} *}}]
    if {$path ne ""} { startReplay $path }
}

# Replays a data file at 25 events a second, as if a board sent them.
# Replays a data file; with relay (the pipe of a stream's relay that
# appends to the file) it follows the file as it grows, until stopReplay.
proc scope::startReplay {path {relay ""} {file ""}} {
    variable ui
    variable streamRelay
    variable streamFile
    stop
    stopReplay
    if {[catch {scopecore::replay::openFile $path} message]} {
        set ui(status) "Cannot replay: $message"
        return
    }
    set streamRelay $relay
    set streamFile $file
    set ui(replaying) 1
    set ui(status) "Replaying [file tail $path]"
    variable fileDescription {}
    replayStep
}

proc scope::replayStep {} {
    variable ui
    variable replayTimer
    variable fileDescription
    variable streamRelay
    set event [scopecore::replay::next]
    if {![llength $event] && $streamRelay ne ""} {
        # A stream's file grows as the relay appends to it: look again.
        set replayTimer [after 40 [namespace code replayStep]]
        return
    }
    if {![llength $event]} {
        stopReplay
        set ui(status) "Replay finished"
        return
    }
    set described [scopecore::replay::described]
    if {$described ne $fileDescription} {
        set fileDescription $described
        showFileDescription $described
    }
    scopecore::count [list $event]
    eventsArrived [list $event]
    set replayTimer [after 40 [namespace code replayStep]]
}

# Shows what a replayed file says about its board and set-up: the board's
# family, channels and resolution; the channels, record length, post-trigger
# and trigger recorded.
proc scope::showFileDescription {described} {
    variable ui
    variable fileShown
    variable liveProfile
    set board [dict get $described board]
    set settings [dict get $described settings]
    if {[dict size $settings]} {
        set mask [dict get $settings channelmask]
        set ui(channels) {}
        for {set ch 0} {$ch < 32} {incr ch} {
            if {($mask >> $ch) & 1} { lappend ui(channels) $ch }
        }
        set ui(recordLength) [dict get $settings windowsize]
        set ui(postTrigger) [dict get $settings posttrigger]
        set ui(trigger) [scopecore::replay::triggerOf $settings]
        spreadTraces
    }
    if {[dict size $board]} {
        set code [dict get $board family]
        set family [lindex [dict keys [dict filter $::scopecore::familyCodes value $code]] 0]
        set family [expr {$family ne "" ? $family : "unknown"}]
        set ui(board) [format "Recorded %s board\n%d channels, %d bits" \
            $family [dict get $board channels] [dict get $board bits]]
        # The board menu names the file's board, not the one chosen for going live.
        if {!$fileShown} { set liveProfile $ui(profile) }
        set fileShown 1
        set ui(profile) "file: $family"
        buildChannelButtons [dict get $board channels] \
            [expr {[dict get $board family] == [dict get $::scopecore::familyCodes xx316] ? 4 : 0}]
    }
}

proc scope::stopReplay {} {
    variable ui
    variable replayTimer
    after cancel $replayTimer
    if {$ui(replaying)} {
        scopecore::replay::closeFile
        set ui(replaying) 0
    }
    stopStream
}

# Shows a remote monitoring stream (VELK::binaryout publish endpoint) as it
# replays a file: python3 -m acqdata.stream appends the stream's records to
# a scratch file, whole records at a time, and the replay follows the file
# as it grows. ACQBRIDGE_PYTHON names the python3 to run (default python3);
# the source tree's python folder is added to its PYTHONPATH.
proc scope::startStream {endpoint} {
    variable ui
    set channel [file tempfile path scope-stream.dat]
    close $channel
    set python [expr {[info exists ::env(ACQBRIDGE_PYTHON)] ? $::env(ACQBRIDGE_PYTHON) : "python3"}]
    set sourcePython [file join $::scope::home .. .. python]
    if {[file isdirectory $sourcePython]} {
        set ::env(PYTHONPATH) [file normalize $sourcePython]
    }
    set relay [open |[list $python -m acqdata.stream $endpoint --out $path 2>@stderr] r]
    startReplay $path $relay $path
    set ui(status) "Showing $endpoint"
}

# Ends the relay of a stream (it waits for messages for ever) and removes
# its file.
proc scope::stopStream {} {
    variable streamRelay
    variable streamFile
    if {$streamRelay eq ""} return
    catch {exec kill [pid $streamRelay]}
    catch {close $streamRelay}
    set streamRelay ""
    file delete $streamFile
}

# --- Rates ----------------------------------------------------------------------

# Shows the event count and rates twice a second.
proc scope::showRates {} {
    variable ui
    showMeasurements
    checkQuiet
    lassign [scopecore::rates] eventRate byteRate
    set ui(events) "[dict get [scopecore::totals] events] events"
    set ui(eventRate) [format "%.1f events/s" $eventRate]
    set ui(dataRate) [formatByteRate $byteRate]
    after 500 [namespace code showRates]
}

proc scope::formatByteRate {bytes} {
    foreach {unit size} {MB/s 1e6 kB/s 1e3} {
        if {$bytes >= $size} { return [format "%.2f %s" [expr {$bytes / $size}] $unit] }
    }
    format "%.0f B/s" $bytes
}
