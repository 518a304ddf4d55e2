# The scope's traces: channel entries as sample lists, reduced to a
# display's width; event and data rates.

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
