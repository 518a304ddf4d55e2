# The scope's plot: axes in physical or raw units, the traces at their
# positions with their zero markers, trigger levels, legend and zoom (see
# scope.tcl).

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

# Draws the plot anew: axes, the traces of the event shown at their
# positions with their zero markers, the trigger levels, the legend, and the
# zoom band while one is dragged.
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
    drawLevels $x0 $x1 $y0 $y1
    maskMargins $x0 $y0 $x1 $y1
    drawMarkers $x0 $y0 $y1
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

# --- Units ------------------------------------------------------------------------
#
# Like a lab scope, the plot has divisions vertically; a channel's trace is
# drawn moved up or down by its position, in divisions. Values are shown in
# volts and times in ns from the trigger (physical units) when the board's
# sampling period and input range are known, else, or when asked, as ADC
# counts and samples from the start of the record (raw units).

# The sampling period (ns) and input range (V) of the board shown or the
# file replayed, as scopecore::scales gives them with the -period and -range
# given; empty values when not known.
proc scope::boardScales {} {
    variable ui
    set family [boardField family ""]
    if {[string is integer -strict $family]} {
        set family [lindex [dict keys [dict filter $::scopecore::familyCodes value $family]] 0]
    }
    scopecore::scales $family [dict create period $ui(period) range $ui(range)]
}

# The units the plot uses now: physical, or raw when asked or when the
# board's scales are not known.
proc scope::unitsShown {} {
    variable ui
    set scales [boardScales]
    expr {$ui(units) eq "physical" && [dict get $scales period] ne ""
          && [dict get $scales range] ne "" ? "physical" : "raw"}
}

# The DC offset of a channel of the board shown, or of the file replayed;
# mid-scale when neither says.
proc scope::channelOffset {channel} {
    variable ui
    if {$ui(replaying)} {
        set settings [dict get [scopecore::replay::described] settings]
        if {[dict exists $settings DCOffsets] && $channel < [llength [dict get $settings DCOffsets]]} {
            return [lindex [dict get $settings DCOffsets] $channel]
        }
        return 32768
    }
    if {[catch {scopecore::dcOffset $channel} offset]} { return 32768 }
    return $offset
}

# How a channel's counts become the plot's values: {zero perCount}, value =
# (counts - zero) * perCount.
proc scope::valueTransform {channel} {
    if {[unitsShown] eq "raw"} { return {0 1} }
    scopecore::valueScale [boardField bits 12] [dict get [boardScales] range] \
        [channelOffset $channel]
}

# A channel's position in divisions.
proc scope::position {channel} {
    variable ui
    expr {[dict exists $ui(positions) $channel] ? [dict get $ui(positions) $channel] : 0}
}

# Sets the axes' ranges: x from the sample window; y, in the plot's units,
# from the full scale of the board's resolution or range, or fitted to the
# values drawn so that every trace keeps its position and all of it shows.
proc scope::setView {traces} {
    variable view
    variable shown
    variable ui
    variable divisions
    set count [expr {[llength $shown] ? [recordLengthOf $shown] : $ui(recordLength)}]
    lassign [sampleWindow $count] first last
    set units [unitsShown]
    set transforms {}
    foreach channel $ui(channels) {
        dict set transforms $channel [valueTransform $channel]
    }
    set fullScale [expr {(1 << [boardField bits 12]) - 1}]
    if {$units eq "raw"} {
        lassign [list 0.0 $fullScale] low high
    } else {
        set range [dict get [boardScales] range]
        lassign [list [expr {-$range / 2.0}] [expr {$range / 2.0}]] low high
    }
    if {$ui(yScale) eq "auto" && [dict size $traces]} {
        lassign [fittedRange $traces $transforms] low high
    }
    set view [dict create first $first last $last count $count units $units \
        trigger [scopecore::triggerSample $count $ui(postTrigger)] low $low high $high \
        div [expr {($high - $low) / $divisions}] transforms $transforms]
}

# The value range that shows all of the traces at their positions, with a
# margin: one division is (high - low) / divisions, so the spread of the
# positions leaves divisions - spread of them for the values themselves.
proc scope::fittedRange {traces transforms} {
    variable divisions
    set values {}
    set positions {}
    dict for {channel trace} $traces {
        lassign [dict get $transforms $channel] zero perCount
        set ys [lindex $trace 1]
        if {![llength $ys]} continue
        lappend values [expr {([tcl::mathfunc::min {*}$ys] - $zero) * $perCount}] \
                       [expr {([tcl::mathfunc::max {*}$ys] - $zero) * $perCount}]
        lappend positions [position $channel]
    }
    if {![llength $values]} { return {0.0 1.0} }
    set a [tcl::mathfunc::min {*}$values]
    set b [tcl::mathfunc::max {*}$values]
    set pad [expr {max(($b - $a) * 0.08, abs($b) * 1e-6, 1e-9)}]
    set lowest [tcl::mathfunc::min {*}$positions]
    set spread [expr {[tcl::mathfunc::max {*}$positions] - $lowest}]
    set div [expr {($b - $a + 2 * $pad) / max(1.0, $divisions - $spread)}]
    set low [expr {$a - $pad + $lowest * $div}]
    list $low [expr {$low + $divisions * $div}]
}

proc scope::recordLengthOf {event} {
    set length 1
    dict for {channel entry} [dict get $event channels] {
        set length [expr {max($length, [lindex $entry 1])}]
    }
    return $length
}

# A field (bits, channels, family) of the board shown, or of the file replayed.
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
    set raw [expr {max($span / double($n), 1e-12)}]
    set power [expr {10 ** floor(log10($raw))}]
    foreach factor {1 2 5 10} {
        if {$factor * $power >= $raw} { return [expr {$factor * $power}] }
    }
}

# The unit to write values of about this size in: {name factor}, a value
# written being value / factor.
proc scope::unitFor {kind size} {
    set table [dict get {
        time {ms 1e6 µs 1e3 ns 1}
        value {V 1 mV 1e-3 µV 1e-6}
    } $kind]
    foreach {name factor} $table {
        if {abs($size) >= $factor} { return [list $name $factor] }
    }
    lrange $table end-1 end
}

# The time axis: the sample window's ticks, as samples from the start of the
# record or as times from the trigger; the value axis: a line per division.
proc scope::drawAxes {x0 y0 x1 y1} {
    variable plot
    variable view
    variable divisions
    dict with view {}
    set grid #2c3640
    set text #aab4be
    $plot create rectangle $x0 $y0 $x1 $y1 -outline #566573 -tags label
    if {$units eq "raw"} {
        lassign {samples 1 0 1} timeName timeFactor origin period
    } else {
        set period [dict get [boardScales] period]
        set origin $trigger
        lassign [unitFor time [expr {($last - $first) * $period / 10.0}]] timeName timeFactor
    }
    # Ticks at round times t: the sample origin + t / period.
    set from [expr {($first - $origin) * $period}]
    set to [expr {($last - $origin) * $period}]
    set step [niceStep [expr {$to - $from}] 10]
    for {set t [expr {ceil($from / $step) * $step}]} {$t <= $to + $step * 1e-9} {set t [expr {$t + $step}]} {
        set x [xPixel [expr {$origin + $t / $period}] $x0 $x1]
        $plot create line $x $y0 $x $y1 -fill $grid -dash {2 4}
        $plot create text $x [expr {$y1 + 4}] -anchor n -fill $text -tags label \
            -text [format %g [expr {$t / $timeFactor}]]
    }
    if {$units eq "raw"} {
        lassign {"ADC counts" 1} valueName valueFactor
        set timeTitle "time (samples)"
    } else {
        lassign [unitFor value $div] valueName valueFactor
        set timeTitle "time from the trigger ($timeName)"
    }
    for {set i 0} {$i <= $divisions} {incr i} {
        set v [expr {$low + $i * $div}]
        set y [yPixel $v $y0 $y1]
        $plot create line $x0 $y $x1 $y -fill $grid -dash {2 4}
        $plot create text [expr {$x0 - 6}] $y -anchor e -fill $text -tags label \
            -text [format %.4g [expr {$v / $valueFactor}]]
    }
    $plot create text [expr {($x0 + $x1) / 2}] [expr {$y1 + 22}] -anchor n -fill $text \
        -text $timeTitle -tags {label timeTitle}
    $plot create text 14 [expr {($y0 + $y1) / 2}] -angle 90 -fill $text -tags {label valueTitle} \
        -text "[expr {$units eq "raw" ? "value" : "voltage"}] ($valueName), [format %.4g [expr {$div / $valueFactor}]] $valueName/div"
    drawTriggerMark $x0 $y0 $x1 $y1
}

# A dashed line at the trigger's position in the record, marked T inside the
# plot's top edge, clear of the legend above the plot.
proc scope::drawTriggerMark {x0 y0 x1 y1} {
    variable plot
    variable view
    set at [dict get $view trigger]
    if {$at < [dict get $view first] || $at > [dict get $view last]} return
    set x [xPixel $at $x0 $x1]
    $plot create line $x $y0 $x $y1 -fill #e67e22 -dash {6 4}
    $plot create text [expr {$x + 3}] [expr {$y0 + 2}] -anchor nw -fill #e67e22 -text T \
        -tags {label triggerMark}
}

proc scope::xPixel {sample x0 x1} {
    variable view
    expr {$x0 + ($sample - [dict get $view first]) * ($x1 - $x0)
          / double([dict get $view last] - [dict get $view first])}
}

# The pixel row of a value of the plot's units, held to the plot.
proc scope::yPixel {value y0 y1} {
    variable view
    set low [dict get $view low]
    set y [expr {$y1 - ($value - $low) * ($y1 - $y0) / double([dict get $view high] - $low)}]
    expr {min(max($y, $y0), $y1)}
}

# Where a channel's count value lies on the plot, in the plot's units, with
# the channel's position.
proc scope::shownValue {channel counts} {
    variable view
    lassign [dict get $view transforms $channel] zero perCount
    expr {($counts - $zero) * $perCount + [position $channel] * [dict get $view div]}
}

# One line per channel through the minimum and maximum of each column. The
# points go in as samples and counts, and the canvas scales and moves them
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
        lassign [dict get $transforms $channel] zero perCount
        $plot scale $item 0 0 $xScale [expr {-$perCount * $yScale}]
        $plot move $item [expr {$x0 - $first * $xScale}] \
            [expr {$y1 + ($zero * $perCount - [position $channel] * $div + $low) * $yScale}]
    }
}

# With self-triggering channels, each drawn channel's trigger threshold as a
# dashed line in its colour, at its position; a level beyond the plot only
# as its label at the edge, with an arrow that points to it.
proc scope::drawLevels {x0 x1 y0 y1} {
    variable plot
    variable ui
    variable view
    if {$ui(trigger) ne "self" || ![string is integer -strict $ui(threshold)]} return
    set threshold [expr {[dict size $::scopecore::setup] ? [dict get $::scopecore::setup threshold]
                         : $ui(threshold)}]
    set labels {}
    foreach channel $ui(channels) {
        if {$channel >= [boardField channels 0]} continue
        set value [shownValue $channel $threshold]
        set y [yPixel $value $y0 $y1]
        set label "T[channelName $channel]"
        if {$value > [dict get $view high]} {
            append label " \u2191"
        } elseif {$value < [dict get $view low]} {
            append label " \u2193"
        } else {
            $plot create line $x0 $y $x1 $y -fill [color $channel] -dash {8 3 2 3} \
                -tags [list level ch$channel]
        }
        lappend labels [list $y $label $channel]
    }
    # Each label sits on its line, moved up or down only as far as it must
    # to keep clear of the others; too many for one column take more.
    set font TkDefaultFont
    set gap [expr {[font metrics $font -linespace] + 1}]
    set width [expr {8 + [tcl::mathfunc::max 0 {*}[lmap label $labels {
        font measure $font [lindex $label 1] }]]}]
    set places [layoutLabels [lmap label $labels { expr {[lindex $label 0] - 2} }] $gap \
                    [expr {$y0 + $gap}] [expr {$y1 - 2}]]
    foreach label $labels place $places {
        lassign $label y text channel
        lassign $place column bottom
        $plot create text [expr {$x1 - 2 - $column * $width}] $bottom -anchor se -font $font \
            -fill [color $channel] -text $text -tags [list level levelLabel ch$channel]
    }
}

# scope::layoutLabels ys gap low high
# Places labels as near as may be to the rows ys (pixels, each the label's
# bottom), at least gap apart and within low .. high: answers each label's
# {column row}, in the order of ys. Labels that need more height than there
# is are cut into columns, the highest labels in column 0.
proc scope::layoutLabels {ys gap low high} {
    set count [llength $ys]
    if {!$count} { return {} }
    set perColumn [expr {max(1, int(($high - $low) / $gap) + 1)}]
    set columns [expr {($count + $perColumn - 1) / $perColumn}]
    set order [lsort -real -indices $ys]
    set places [lrepeat $count {}]
    for {set column 0} {$column < $columns} {incr column} {
        set group [lrange $order [expr {$column * $count / $columns}] \
                       [expr {($column + 1) * $count / $columns - 1}]]
        # Down from the top, each at least gap below the one above; then up
        # from the bottom, each at least gap above the one below.
        set rows {}
        set previous -Inf
        foreach index $group {
            set previous [expr {max([lindex $ys $index], $previous + $gap, $low)}]
            lappend rows $previous
        }
        set next Inf
        for {set k [expr {[llength $rows] - 1}]} {$k >= 0} {incr k -1} {
            set next [expr {min([lindex $rows $k], $next - $gap, $high)}]
            lset rows $k $next
        }
        foreach index $group row $rows {
            lset places $index [list $column $row]
        }
    }
    return $places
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

# A marker in each drawn channel's colour inside the plot's left edge where
# its zero lies (0 V, or in raw units the counts its DC offset gives 0 V),
# as a lab scope marks each channel's ground.
proc scope::drawMarkers {x0 y0 y1} {
    variable plot
    variable view
    set bits [boardField bits 12]
    foreach channel [dict keys [dict get $view transforms]] {
        if {$channel >= [boardField channels 0]} continue
        set level [expr {[dict get $view units] eq "raw"
            ? [lindex [scopecore::valueScale $bits 1 [channelOffset $channel]] 0] : 0}]
        set y [yPixel [expr {$level + [position $channel] * [dict get $view div]}] $y0 $y1]
        $plot create polygon $x0 [expr {$y - 6}] $x0 [expr {$y + 6}] [expr {$x0 + 10}] $y \
            -fill [color $channel] -outline "" -tags [list marker ch$channel]
    }
}

# A channel's trace colour. The board's channels shown take the colours in
# the order of their numbers, so no two of them share one, whichever rows of
# the board they come from; a channel not shown has the colour of its
# number. "xx316" trigger channels have pale ones of their own.
proc scope::color {channel} {
    variable triggerPalette
    variable ui
    set channels [boardField channels [expr {1 << 30}]]
    if {$channel >= $channels} {
        return [lindex $triggerPalette [expr {($channel - $channels) % [llength $triggerPalette]}]]
    }
    set shown [lsort -integer -unique [lmap ch $ui(channels) {
        expr {$ch < $channels ? $ch : [continue]}
    }]]
    set rank [lsearch -exact -integer -sorted $shown $channel]
    colorAt [expr {$rank >= 0 ? $rank : $channel}]
}

# The index-th colour: the palette's, then colours made by turning the hue
# on by the golden angle, at two brightnesses in turn, so none repeats.
proc scope::colorAt {index} {
    variable palette
    set beyond [expr {$index - [llength $palette]}]
    if {$beyond < 0} { return [lindex $palette $index] }
    set hue [expr {fmod($beyond * 137.508 + 15.0, 360.0) / 60.0}]
    set value [expr {$beyond % 2 ? 0.78 : 0.98}]
    set saturation 0.55
    set sector [expr {int($hue)}]
    set f [expr {$hue - $sector}]
    set p [expr {$value * (1 - $saturation)}]
    set q [expr {$value * (1 - $saturation * $f)}]
    set t [expr {$value * (1 - $saturation * (1 - $f))}]
    set rgb [lindex [list [list $value $t $p] [list $q $value $p] [list $p $value $t] \
                         [list $p $q $value] [list $t $p $value] [list $value $p $q]] $sector]
    format #%02x%02x%02x {*}[lmap c $rgb { expr {int(round($c * 255))} }]
}

# Channel names in their colours above the plot, and what is shown.
# Channel names that do not fit before it end in "+n" for the n left out.
proc scope::drawLegend {x0 y0 x1} {
    variable plot
    variable shown
    variable ui
    set source [expr {$ui(replaying) ? "replay" : $ui(running) ? "live" : "stopped"}]
    if {[llength $shown]} {
        append source "  time tag [dict get $shown timeTag]"
    }
    set item [$plot create text $x1 [expr {$y0 - 8}] -anchor e -fill #aab4be -text $source \
                  -tags source]
    set room [expr {[lindex [$plot bbox $item] 0] - 16}]
    set channels [expr {[llength $shown] ? [dict keys [dict get $shown channels]] : {}}]
    set channels [lmap channel [lsort -integer $channels] {
        expr {$channel in $ui(channels) ? $channel : [continue]}
    }]
    set more [font measure TkHeadingFont "+[llength $channels]"]
    set x $x0
    foreach channel $channels {
        set name [channelName $channel]
        set last [expr {$channel == [lindex $channels end]}]
        if {$x + [font measure TkHeadingFont $name] + ($last ? 0 : $more + 10) > $room} {
            $plot create text $x [expr {$y0 - 8}] -anchor w -fill #aab4be -font TkHeadingFont \
                -text "+[expr {[llength $channels] - [lsearch $channels $channel]}]" -tags legend
            break
        }
        set item [$plot create text $x [expr {$y0 - 8}] -anchor w -fill [color $channel] \
            -text $name -font TkHeadingFont -tags legend]
        set x [expr {[lindex [$plot bbox $item] 2] + 10}]
    }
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
    variable zoomShown {zoomFirst 0 zoomLast {}} ;# the zoom boxes' last accepted values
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
    showZoom $a [expr {max($b, $a + 2)}]
}

# Shows the samples from first to last (empty: to the end of the record).
proc scope::showZoom {first last} {
    variable ui
    variable zoomShown
    set ui(zoomFirst) $first
    set ui(zoomLast) $last
    set zoomShown [dict create zoomFirst $first zoomLast $last]
    requestRedraw
}

proc scope::zoomFull {} {
    showZoom 0 ""
}
