# A live oscilloscope on a digitizer board, in Tk: pick the board, the
# channels, the record length and the trigger; start it, and the enabled
# channels are drawn as the board's interrupts bring events in. Events can
# be recorded to a data file and replayed from one. The logic lives in
# scopecore.tcl; this file starts the window (window.tcl, plot.tcl).
#
#   wish apps/scope/scope.tcl ?option value ...?
#     -profile name      simulated board profile (vme64, desktop8, vme316, nim4)
#     -connection words  where the board is, as `open` takes it (default usb 0)
#     -channels list     channels to show        -length samples   record length
#     -trigger kind      software, free or self  -rate hz          simulated pulse rate
#     -threshold counts  self-trigger threshold (default: a little above the baselines)
#     -post percent      post-trigger share
#     -offsets dict      DC offset per channel (0 to 65535)
#     -signal options    the simulated signal, as velksim::signal takes it
#     -start 1           start acquiring at once -record path      record from the start
#     -replay path       replay a data file instead of acquiring
#     -stream endpoint   show a monitoring stream (VELK::binaryout publish)
#     -units kind        physical (ns and volts) or raw (samples and counts)
#     -period ns         sampling period     -range volts    input range
#     -positions dict    channel -> vertical position, in divisions
#
# Options may also come in the environment variable SCOPE_ARGS, a Tcl list
# (that is how `make scope` passes them), before the command line's. With
# the build's simulated board, `make scope` runs it as is.

package require Tk
if {[info exists env(ACQBRIDGE_PKG_DIR)]} {
    lappend auto_path $env(ACQBRIDGE_PKG_DIR)
}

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
    variable streamRelay ""  ;# the pipe of the relay of a stream shown, empty when none
    variable streamFile ""   ;# the scratch file the relay appends to
    variable home [file dirname [file normalize [info script]]]
    variable view {}         ;# what the plot shows (see setView)
    variable divisions 8     ;# the plot's vertical divisions
    variable lastEventAt 0   ;# when the last event came, or the acquisition started (ms)
    variable quietSeconds 5  ;# self-triggering without events this long: a hint
    variable quietHint 0     ;# the status bar shows that hint
    variable fileShown 0     ;# the board panel shows a replayed file's board
    variable liveProfile {}  ;# the profile chosen before that
    array set ui {
        profile desktop8 channels {0 1 2 3} recordLength 1024 postTrigger 50
        trigger free rate 100 threshold 2000 thresholdAuto 1 yScale full running 0 recording 0
        replaying 0 events 0 eventRate {} dataRate {} status {} board {} zoomFirst 0
        zoomLast {} recordPath {} offsets {} offsetChannel 0 offsetValue 32768
        shape exponential amplitude 1000 noise 2 connection {usb 0}
        units physical period {} range {} positions {} positionValue 0
    }
}

# The core, the window's controls and the plot.
apply {{folder} {
    foreach part {scopecore window plot} {
        uplevel #0 [list source [file join $folder $part.tcl]]
    }
}} [file dirname [file normalize [info script]]]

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
    variable divisions
    # command-line option -> what it sets
    set options {-profile profile -connection connection -channels channels
                 -length recordLength -trigger trigger -rate rate -threshold threshold
                 -post postTrigger -offsets offsets -signal signal -start start
                 -record recordPath -replay replay -stream stream -units units -period period
                 -range range -positions positions}
    # make scope passes its options in SCOPE_ARGS, a Tcl list; they come
    # before the command line's.
    if {[info exists ::env(SCOPE_ARGS)]} {
        if {[catch {list {*}$::env(SCOPE_ARGS) {*}$argv} argv]} {
            error "SCOPE_ARGS must be a Tcl list of options: $argv"
        }
    }
    if {[llength $argv] % 2} {
        error "option [lindex $argv end] needs a value"
    }
    set start 0
    set replay ""
    set stream ""
    set signal {}
    foreach {option value} $argv {
        if {![dict exists $options $option]} {
            error "unknown option $option: must be [join [dict keys $options] {, }]"
        }
        set key [dict get $options $option]
        switch -- $key {
            start - replay - stream - signal - positions { set $key $value }
            threshold { set ui(threshold) $value; set ui(thresholdAuto) 0 }
            default { set ui($key) $value }
        }
    }
    if {$ui(units) ni {physical raw}} {
        error "bad units \"$ui(units)\": must be physical or raw"
    }
    if {[info exists positions] && [catch {
        dict for {channel divisionsUp} $positions {
            if {!([string is double -strict $divisionsUp] && abs($divisionsUp) <= $divisions)} {
                error bad
            }
        }
    }]} {
        error "bad positions \"$positions\": must be a dictionary of channels and divisions from -$divisions to $divisions"
    }
    foreach key {period range} {
        if {$ui($key) ne "" && !([string is double -strict $ui($key)] && $ui($key) > 0)} {
            error "bad $key \"$ui($key)\": must be a number greater than 0"
        }
    }
    interp bgerror {} [namespace code backgroundError]
    wm protocol . WM_DELETE_WINDOW [namespace code quit]
    build
    update idletasks
    if {$replay eq "" && $stream eq ""} {
        openBoard
        if {[info exists positions]} {
            set ui(positions) [dict merge $ui(positions) $positions]
            showPosition
        }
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
    if {$stream ne ""} {
        startStream $stream
    } elseif {$replay ne ""} {
        startReplay $replay
    } elseif {$start} {
        start
    }
}

scope::main $argv
