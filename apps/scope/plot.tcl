# The scope's plot: axes, traces, legend and zoom (see scope.tcl).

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
