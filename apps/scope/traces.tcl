# The scope's traces: channel entries as sample lists, reduced to a
# display's width and measured; the units they are shown in; event and data
# rates.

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

# --- Measurements and units -----------------------------------------------------

# scopecore::scales family ?given?
# The sampling period in ns and the input range in volts of a board family,
# a dictionary {period p range r}, from the package's family table
# (VELK::record::family, hertz and millivolts); the values in the dictionary
# given win, and what is known neither way is empty.
proc scopecore::scales {family {given {}}} {
    set scales {period {} range {}}
    if {[info commands ::VELK::record::family] ne ""} {
        set known [VELK::record::family $family]
        if {[dict get $known hz] > 0} {
            dict set scales period [expr {1e9 / [dict get $known hz]}]
        }
        if {[dict get $known vhigh] > [dict get $known vlow]} {
            dict set scales range [expr {([dict get $known vhigh] - [dict get $known vlow]) / 1000.0}]
        }
    }
    dict for {key value} $given {
        if {$value ne ""} { dict set scales $key $value }
    }
    return $scales
}

# The position of the trigger in a record of count samples: the post-trigger
# share (per cent) of the record lies after it.
proc scopecore::triggerSample {count postTrigger} {
    expr {$count * (100 - $postTrigger) / 100.0}
}

# scopecore::valueScale bits range dcOffset
# How counts become volts on a channel: {zero perCount}, volts = (counts -
# zero) * perCount. The DC offset (0 to 65535) moves the level that 0 V
# reads to its share of the full scale, 2^bits - 1 counts, which spans the
# input range.
proc scopecore::valueScale {bits range dcOffset} {
    set fullScale [expr {(1 << $bits) - 1}]
    list [expr {$dcOffset * $fullScale / 65535.0}] [expr {double($range) / $fullScale}]
}

# scopecore::measure samples triggerSample
# Measures one trace, in counts and samples: a dictionary of
#   baseline  the mean of the samples before the trigger, leaving out the
#             last eighth of them (a pulse's edge may come early); a record
#             with fewer than 8 of them uses its first eighth instead
#   noise     the rms deviation of those samples from the baseline
#   peak      the height above the baseline of the sample farthest from it
#             (negative below it)
#   peakTime  that sample's index
# Empty values for a trace without samples.
proc scopecore::measure {samples triggerSample} {
    set count [llength $samples]
    if {!$count} { return {baseline {} noise {} peak {} peakTime {}} }
    set quiet [expr {int($triggerSample * 7 / 8)}]
    if {$quiet < 8} { set quiet [expr {max(1, $count / 8)}] }
    set quiet [expr {min($quiet, $count)}]
    set region [lrange $samples 0 $quiet-1]
    set baseline [expr {[tcl::mathop::+ 0.0 {*}$region] / $quiet}]
    set squares [lmap v $region { expr {($v - $baseline) ** 2} }]
    set noise [expr {sqrt([tcl::mathop::+ 0.0 {*}$squares] / $quiet)}]
    set high [tcl::mathfunc::max {*}$samples]
    set low [tcl::mathfunc::min {*}$samples]
    set extreme [expr {$high - $baseline >= $baseline - $low ? $high : $low}]
    dict create baseline $baseline noise $noise peak [expr {$extreme - $baseline}] \
        peakTime [lsearch -exact -real $samples $extreme]
}

# scopecore::baselineThreshold bits levels
# A self-trigger threshold, in counts, a little above the baselines of the
# channels that levels describes, a list of {baseline noise} in counts (as
# measure gives them): the highest baseline plus ten times the largest
# noise, or plus 1/256 of the full scale (2^bits - 1) when that is more,
# held to the full scale. Every channel's positive pulses that rise past
# that margin cross it; the noise alone does not.
proc scopecore::baselineThreshold {bits levels} {
    set fullScale [expr {(1 << $bits) - 1}]
    set baselines [lmap level $levels { lindex $level 0 }]
    set noises [lmap level $levels { expr {[lindex $level 1] eq "" ? 0 : [lindex $level 1]}}]
    if {![llength $baselines]} { error "no baseline to set a threshold from" }
    set margin [expr {max(10.0 * [tcl::mathfunc::max {*}$noises], $fullScale / 256.0)}]
    expr {min($fullScale, int(ceil([tcl::mathfunc::max {*}$baselines] + $margin)))}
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
