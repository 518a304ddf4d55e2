# A live oscilloscope on a digitizer board, in Tk: pick the board, the
# channels, the record length and the trigger; start it, and the enabled
# channels are drawn as the board's interrupts bring events in. Events can
# be recorded to a data file and replayed from one. The logic lives in
# scopecore.tcl; this file is its window.
#
#   wish examples/scope.tcl ?option value ...?
#     -profile name      simulated board profile (vme64, desktop8, vme316, nim4)
#     -connection words  where the board is, as `open` takes it (default usb 0)
#     -channels list     channels to show        -length samples   record length
#     -trigger kind      software, free or self  -rate hz          free-running rate
#     -threshold counts  self-trigger threshold  -post percent     post-trigger share
#     -offsets dict      DC offset per channel (0 to 65535)
#     -signal options    the simulated signal, as velksim::signal takes it
#     -start 1           start acquiring at once -record path      record from the start
#     -replay path       replay a data file instead of acquiring
#
# With the build's simulated board, `make scope` runs it as is.

package require Tk
if {[info exists env(ACQBRIDGE_PKG_DIR)]} {
    lappend auto_path $env(ACQBRIDGE_PKG_DIR)
}
source [file join [file dirname [info script]] scopecore.tcl]

namespace eval scope {
    variable plot .plot
    variable margin {left 76 right 16 top 28 bottom 44}
    variable palette {#f4d03f #5dade2 #58d68d #ec7063 #c39bd3 #f5b041 #48c9b0 #e5e8e8
                      #a9cce3 #f1948a #82e0aa #d7bde2 #f8c471 #76d7c4 #aeb6bf #f7dc6f}
    variable triggerPalette {#ffffff #fadbd8 #d6eaf8 #d5f5e3}
    variable ui              ;# values the controls show (array)
    variable shown {}        ;# the last event drawn, or the last one to draw
    variable redrawPending 0
    variable replayTimer {}
    variable view {first 0 last 1024 low 0 high 4095}
    array set ui {
        profile desktop8 channels {0 1 2 3} recordLength 1024 postTrigger 50
        trigger free rate 100 threshold 2000 yScale full running 0 recording 0
        replaying 0 events 0 eventRate {} dataRate {} status {} board {} zoomFirst 0
        zoomLast {} recordPath {} offsets {} offsetChannel 0 offsetValue 32768
        shape exponential amplitude 1000 noise 2 connection {usb 0}
    }
}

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
    foreach {widget gap} {start 2 stop 2 fire 16 record 8 replay 24 fromLabel 4 from 4 toLabel 4
                          to 4 full 16 fullScale 8 auto 0} {
        pack $w.$widget -side left -padx [list 0 $gap]
    }
    foreach entry {from to} {
        bind $w.$entry <Return> [namespace code requestRedraw]
    }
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

# The channel buttons (see buildChannelButtons) and the DC offset of a channel.
proc scope::buildChannelPanel {w} {
    ttk::labelframe $w -text Channels -padding 4
    ttk::frame $w.buttons
    ttk::label $w.offsetLabel -text "DC offset of"
    ttk::combobox $w.offsetChannel -textvariable [namespace current]::ui(offsetChannel) \
        -state readonly -width 4
    ttk::spinbox $w.offset -textvariable [namespace current]::ui(offsetValue) -from 0 -to 65535 \
        -increment 4096 -width 7 -command [namespace code offsetChanged]
    grid $w.buttons - - -sticky w
    grid $w.offsetLabel $w.offsetChannel $w.offset -sticky w -pady {4 0} -padx {0 4}
    bind $w.offsetChannel <<ComboboxSelected>> [namespace code showOffset]
    bind $w.offset <Return> [namespace code offsetChanged]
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
    showOffset
}

# The DC offset set for the channel chosen, or the boards' usual mid-scale.
proc scope::showOffset {} {
    variable ui
    set ui(offsetValue) [expr {[dict exists $ui(offsets) $ui(offsetChannel)]
        ? [dict get $ui(offsets) $ui(offsetChannel)] : 32768}]
}

proc scope::offsetChanged {} {
    variable ui
    dict set ui(offsets) $ui(offsetChannel) $ui(offsetValue)
    applySetup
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
    bind $w.length <Return> [namespace code applySetup]
    bind $w.post <Return> [namespace code applySetup]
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
        -to 65535 -increment 100 -width 7 -command [namespace code applySetup]
    grid $w.software - -sticky w
    grid $w.free - -sticky w
    grid $w.rateLabel $w.rate -sticky w -padx {18 0}
    grid $w.self - -sticky w
    grid $w.thresholdLabel $w.threshold -sticky w -padx {18 0}
    bind $w.rate <Return> [namespace code applySetup]
    bind $w.threshold <Return> [namespace code applySetup]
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
        bind $w.$entry <Return> [namespace code signalChanged]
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

proc scope::signalChanged {} {
    variable ui
    set options [list -shape $ui(shape) -amplitude $ui(amplitude) -noise $ui(noise)]
    if {[catch {scopecore::signal {*}$options} message]} {
        set ui(status) "Signal refused: $message"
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

# --- Board, set-up and acquisition ----------------------------------------------

# Opens the board (one of the chosen profile on the simulated board, or the
# board at the connection given on another library) and applies the set-up
# shown. Answers whether both went well.
proc scope::openBoard {} {
    variable ui
    stopReplay
    set ui(running) 0
    set profile [expr {[llength [scopecore::profiles]] ? $ui(profile) : ""}]
    if {[catch {scopecore::openBoard $profile $ui(connection)} info]} {
        set ui(board) ""
        set ui(status) "Cannot open the board: $info"
        return 0
    }
    set ui(board) [format "%s, %s\n%d channels, %d bits" [dict get $info model] \
        [dict get $info family] [dict get $info channels] [dict get $info bits]]
    set triggerChannels [expr {[dict get $info readout] eq "readEvents316" ? 4 : 0}]
    set ui(channels) [lmap ch $ui(channels) {
        if {$ch < [dict get $info channels] + $triggerChannels} { set ch } else continue }]
    buildChannelButtons [dict get $info channels] $triggerChannels
    showSignal
    applySetup
}

# The set-up the controls show, as scopecore::configure takes it.
proc scope::setupShown {} {
    variable ui
    dict create channels $ui(channels) recordLength $ui(recordLength) \
        postTrigger $ui(postTrigger) trigger $ui(trigger) rate $ui(rate) \
        threshold $ui(threshold) offsets $ui(offsets)
}

# Applies the set-up shown to the board; a running acquisition is stopped
# for the change and started again. Answers whether the board took it.
proc scope::applySetup {} {
    variable ui
    requestRedraw
    if {$ui(replaying)} { return 0 }
    # A value of the wrong kind leaves a running acquisition as it is.
    set candidate [dict merge [scopecore::defaultSetup] [setupShown]]
    if {[catch {scopecore::checkSetup $candidate} message]} {
        set ui(status) "Set-up refused: $message"
        return 0
    }
    try {
        if {$ui(running)} { scopecore::stop }
        scopecore::configure [setupShown]
        if {$ui(running)} { startReading }
        set ui(status) [expr {$ui(running) ? "Acquiring" : ""}]
        return 1
    } on error message {
        set ui(running) 0
        set ui(status) "Set-up refused: $message"
        return 0
    }
}

proc scope::channelsChanged {} {
    variable ui
    set ui(channels) {}
    foreach button [winfo children .side.channels.buttons] {
        set ch [string range [winfo name $button] 2 end]
        if {$ui(ch$ch)} { lappend ui(channels) $ch }
    }
    applySetup
}

proc scope::start {} {
    variable ui
    stopReplay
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
    set shown [lindex $events end]
    requestRedraw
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
proc scope::startReplay {path} {
    variable ui
    stop
    stopReplay
    if {[catch {scopecore::replay::openFile $path} message]} {
        set ui(status) "Cannot replay: $message"
        return
    }
    set ui(replaying) 1
    set ui(status) "Replaying [file tail $path]"
    variable fileDescription {}
    replayStep
}

proc scope::replayStep {} {
    variable ui
    variable replayTimer
    variable fileDescription
    set event [scopecore::replay::next]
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
        set ui(trigger) [lindex {software free self} [dict get $settings triggercode]]
    }
    if {[dict size $board]} {
        set code [dict get $board family]
        set family [lindex [dict keys [dict filter $::scopecore::familyCodes value $code]] 0]
        set ui(board) [format "Recorded %s board\n%d channels, %d bits" \
            [expr {$family ne "" ? $family : "unknown"}] \
            [dict get $board channels] [dict get $board bits]]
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
}

# --- Rates ----------------------------------------------------------------------

# Shows the event count and rates twice a second.
proc scope::showRates {} {
    variable ui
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

# --- Drawing ---------------------------------------------------------------------

# Redraws at the next idle moment, once however many events came in.
proc scope::requestRedraw {} {
    variable redrawPending
    if {$redrawPending} return
    set redrawPending 1
    after idle [namespace code redraw]
}

# The plot's inner rectangle in canvas pixels: x0 y0 x1 y1.
proc scope::plotArea {} {
    variable plot
    variable margin
    dict with margin {
        list $left $top [expr {[winfo width $plot] - $right}] \
            [expr {[winfo height $plot] - $bottom}]
    }
}

# Draws the plot anew: axes, the traces of the event shown, the legend, and
# the zoom band while one is dragged.
proc scope::redraw {} {
    variable plot
    variable redrawPending
    set redrawPending 0
    $plot delete all
    lassign [plotArea] x0 y0 x1 y1
    if {$x1 - $x0 < 20 || $y1 - $y0 < 20} return
    set traces [reducedTraces [expr {int($x1 - $x0)}]]
    setView $traces
    drawAxes $x0 $y0 $x1 $y1
    drawTraces $traces $x0 $y0 $x1 $y1
    maskMargins $x0 $y0 $x1 $y1
    drawLegend $x0 $y0 $x1
    drawBand
}

# The channels to draw from the event shown: channel -> {xs ys} reduced to
# the columns of the plot, over the sample window chosen.
proc scope::reducedTraces {columns} {
    variable shown
    variable ui
    set traces {}
    if {![llength $shown]} { return $traces }
    dict for {channel entry} [dict get $shown channels] {
        if {$channel ni $ui(channels)} continue
        set samples [scopecore::samples $entry]
        lassign [sampleWindow [llength $samples]] first last
        dict set traces $channel [scopecore::reduce $samples $first $last $columns]
    }
    return $traces
}

# The sample window [first, last) shown for a record of count samples.
proc scope::sampleWindow {count} {
    variable ui
    set first [expr {[string is integer -strict $ui(zoomFirst)] ? $ui(zoomFirst) : 0}]
    set last [expr {[string is integer -strict $ui(zoomLast)] ? $ui(zoomLast) : $count}]
    set first [expr {max(0, min($first, $count - 1))}]
    set last [expr {max($first + 1, min($last, $count))}]
    list $first $last
}

# Sets the axes' ranges: x from the sample window, y from the full scale of
# the board's resolution or from the values drawn.
proc scope::setView {traces} {
    variable view
    variable shown
    variable ui
    set count [expr {[llength $shown] ? [recordLengthOf $shown] : $ui(recordLength)}]
    lassign [sampleWindow $count] first last
    set low 0
    set high [expr {(1 << [boardField bits 12]) - 1}]
    if {$ui(yScale) eq "auto" && [dict size $traces]} {
        set values [concat {*}[lmap {ch trace} $traces { lindex $trace 1 }]]
        if {[llength $values]} {
            set low [tcl::mathfunc::min {*}$values]
            set high [tcl::mathfunc::max {*}$values]
            set pad [expr {max(1.0, ($high - $low) * 0.08)}]
            set low [expr {$low - $pad}]
            set high [expr {$high + $pad}]
        }
    }
    set view [dict create first $first last $last low $low high $high count $count]
}

proc scope::recordLengthOf {event} {
    set length 1
    dict for {channel entry} [dict get $event channels] {
        set length [expr {max($length, [lindex $entry 1])}]
    }
    return $length
}

# A field (bits or channels) of the board shown, or of the file replayed.
proc scope::boardField {field default} {
    variable ui
    if {$ui(replaying)} {
        set board [dict get [scopecore::replay::described] board]
        if {[dict exists $board $field]} { return [dict get $board $field] }
    }
    if {[dict exists $::scopecore::boardInfo $field]} {
        return [dict get $::scopecore::boardInfo $field]
    }
    return $default
}

# A round step (1, 2 or 5 times a power of ten) that cuts span into about n parts.
proc scope::niceStep {span n} {
    set raw [expr {max($span / double($n), 1e-9)}]
    set power [expr {10 ** floor(log10($raw))}]
    foreach factor {1 2 5 10} {
        if {$factor * $power >= $raw} { return [expr {$factor * $power}] }
    }
}

proc scope::drawAxes {x0 y0 x1 y1} {
    variable plot
    variable view
    dict with view {}
    set grid #2c3640
    set text #aab4be
    $plot create rectangle $x0 $y0 $x1 $y1 -outline #566573 -tags label
    set step [niceStep [expr {$last - $first}] 10]
    for {set s [expr {ceil($first / $step) * $step}]} {$s <= $last} {set s [expr {$s + $step}]} {
        set x [xPixel $s $x0 $x1]
        $plot create line $x $y0 $x $y1 -fill $grid -dash {2 4}
        $plot create text $x [expr {$y1 + 4}] -anchor n -fill $text -text [format %g $s] -tags label
    }
    set step [niceStep [expr {$high - $low}] 8]
    for {set v [expr {ceil($low / $step) * $step}]} {$v <= $high} {set v [expr {$v + $step}]} {
        set y [yPixel $v $y0 $y1]
        $plot create line $x0 $y $x1 $y -fill $grid -dash {2 4}
        $plot create text [expr {$x0 - 6}] $y -anchor e -fill $text -text [format %g $v] -tags label
    }
    $plot create text [expr {($x0 + $x1) / 2}] [expr {$y1 + 22}] -anchor n -fill $text \
        -text "time (samples)" -tags label
    $plot create text 14 [expr {($y0 + $y1) / 2}] -angle 90 -fill $text -text "value (ADC counts)" \
        -tags label
    drawTriggerMark $x0 $y0 $x1 $y1
}

# A dashed line at the trigger's position in the record.
proc scope::drawTriggerMark {x0 y0 x1 y1} {
    variable plot
    variable view
    variable ui
    set at [expr {[dict get $view count] * (100 - $ui(postTrigger)) / 100.0}]
    if {$at < [dict get $view first] || $at > [dict get $view last]} return
    set x [xPixel $at $x0 $x1]
    $plot create line $x $y0 $x $y1 -fill #e67e22 -dash {6 4}
    $plot create text $x [expr {$y0 - 2}] -anchor s -fill #e67e22 -text T -tags label
}

proc scope::xPixel {sample x0 x1} {
    variable view
    expr {$x0 + ($sample - [dict get $view first]) * ($x1 - $x0)
          / double([dict get $view last] - [dict get $view first])}
}

proc scope::yPixel {value y0 y1} {
    variable view
    set low [dict get $view low]
    set y [expr {$y1 - ($value - $low) * ($y1 - $y0) / double([dict get $view high] - $low)}]
    expr {min(max($y, $y0), $y1)}
}

# One line per channel through the minimum and maximum of each column. The
# points go in as samples and values, and the canvas scales and moves them
# onto the plot: a trace has thousands of points and is drawn often.
proc scope::drawTraces {traces x0 y0 x1 y1} {
    variable plot
    variable view
    dict with view {}
    set xScale [expr {($x1 - $x0) / double($last - $first)}]
    set yScale [expr {($y1 - $y0) / double($high - $low)}]
    dict for {channel trace} $traces {
        lassign $trace xs ys
        if {[llength $xs] < 2} continue
        set coords {}
        foreach x $xs y $ys { lappend coords $x $y }
        set item [$plot create line $coords -fill [color $channel] -tags [list trace ch$channel]]
        $plot scale $item $first $low $xScale [expr {-$yScale}]
        $plot move $item [expr {$x0 - $first}] [expr {$y1 - $low}]
    }
}

# Covers what a trace draws outside the plot with the background, under the
# axes' labels.
proc scope::maskMargins {x0 y0 x1 y1} {
    variable plot
    set width [winfo width $plot]
    set height [winfo height $plot]
    set background [$plot cget -background]
    foreach {left top right bottom} [list 0 0 $width $y0  0 $y1 $width $height \
                                          0 0 $x0 $height  $x1 0 $width $height] {
        $plot create rectangle $left $top $right $bottom -fill $background -outline "" -tags mask
    }
    $plot raise label
}

# A channel's trace colour: sixteen for the board's channels in turn, and
# pale ones of their own for "xx316" trigger channels.
proc scope::color {channel} {
    variable palette
    variable triggerPalette
    set channels [boardField channels [expr {1 << 30}]]
    if {$channel >= $channels} {
        return [lindex $triggerPalette [expr {($channel - $channels) % [llength $triggerPalette]}]]
    }
    lindex $palette [expr {$channel % [llength $palette]}]
}

# Channel names in their colours above the plot, and what is shown.
proc scope::drawLegend {x0 y0 x1} {
    variable plot
    variable shown
    variable ui
    set x $x0
    set channels [expr {[llength $shown] ? [dict keys [dict get $shown channels]] : {}}]
    foreach channel [lsort -integer $channels] {
        if {$channel ni $ui(channels)} continue
        set item [$plot create text $x [expr {$y0 - 8}] -anchor w -fill [color $channel] \
            -text [channelName $channel] -font TkHeadingFont -tags legend]
        set x [expr {[lindex [$plot bbox $item] 2] + 10}]
    }
    set source [expr {$ui(replaying) ? "replay" : $ui(running) ? "live" : "stopped"}]
    if {[llength $shown]} {
        append source "  time tag [dict get $shown timeTag]"
    }
    $plot create text $x1 [expr {$y0 - 8}] -anchor e -fill #aab4be -text $source
}

# CH and the number for a board channel; TR and the group for an "xx316" trigger channel.
proc scope::channelName {channel} {
    set channels [boardField channels [expr {1 << 30}]]
    expr {$channel < $channels ? "CH$channel" : "TR[expr {$channel - $channels}]"}
}

# --- Zoom --------------------------------------------------------------------------
#
# Dragging across the plot shows a band from zoomFrom to zoomTo (pixels); a
# redraw while dragging draws it again.

namespace eval scope {
    variable zoomFrom {}     ;# where the drag started, empty when not dragging
    variable zoomTo {}
}

# The sample under a pixel column of the plot.
proc scope::sampleAt {px} {
    variable view
    lassign [plotArea] x0 y0 x1 y1
    set first [dict get $view first]
    expr {int(round($first + ($px - $x0) * ([dict get $view last] - $first) / double($x1 - $x0)))}
}

proc scope::zoomStart {px} {
    variable zoomFrom $px
    variable zoomTo $px
    drawBand
}

proc scope::zoomDrag {px} {
    variable zoomTo $px
    drawBand
}

proc scope::drawBand {} {
    variable plot
    variable zoomFrom
    variable zoomTo
    $plot delete band
    if {$zoomFrom eq ""} return
    lassign [plotArea] x0 y0 x1 y1
    $plot create rectangle $zoomFrom $y0 $zoomTo $y1 -outline #f4f6f7 -dash {4 2} -tags band
}

# Zooms onto the samples under the band dragged, when it is wide enough.
proc scope::zoomEnd {px} {
    variable ui
    variable zoomFrom
    set from $zoomFrom
    set zoomFrom ""
    drawBand
    if {$from eq "" || abs($px - $from) < 6} return
    set a [sampleAt [expr {min($px, $from)}]]
    set b [sampleAt [expr {max($px, $from)}]]
    set ui(zoomFirst) $a
    set ui(zoomLast) [expr {max($b, $a + 2)}]
    requestRedraw
}

proc scope::zoomFull {} {
    variable ui
    set ui(zoomFirst) 0
    set ui(zoomLast) ""
    requestRedraw
}

# --- Start-up ------------------------------------------------------------------------

# Background errors show in the status bar rather than in a dialog.
proc scope::backgroundError {message options} {
    variable ui
    set ui(status) "Error: $message"
}

# Stops the acquisition (the events still on the board are recorded too),
# ends the recording, closes the board and leaves.
proc scope::quit {} {
    stopReplay
    catch scopecore::stop
    catch scopecore::recorder::stop
    catch scopecore::closeBoard
    exit
}

proc scope::main {argv} {
    variable ui
    # command-line option -> what it sets
    set options {-profile profile -connection connection -channels channels
                 -length recordLength -trigger trigger -rate rate -threshold threshold
                 -post postTrigger -offsets offsets -signal signal -start start
                 -record recordPath -replay replay}
    set start 0
    set replay ""
    set signal {}
    foreach {option value} $argv {
        if {![dict exists $options $option]} {
            error "unknown option $option: must be [join [dict keys $options] {, }]"
        }
        set key [dict get $options $option]
        switch -- $key {
            start - replay - signal { set $key $value }
            default { set ui($key) $value }
        }
    }
    interp bgerror {} [namespace code backgroundError]
    wm protocol . WM_DELETE_WINDOW [namespace code quit]
    build
    update idletasks
    if {$replay eq ""} {
        openBoard
        if {[llength $signal]} {
            scopecore::signal {*}$signal
            showSignal
        }
    }
    showRates
    if {$ui(recordPath) ne ""} {
        set ui(recording) 1
        recordToggled
    }
    if {$replay ne ""} {
        startReplay $replay
    } elseif {$start} {
        start
    }
}

scope::main $argv
