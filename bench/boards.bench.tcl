# Many boards at once: 1, 2, 4 and 8 simulated boards, each read as fast as
# it goes (bench/boardreader.tcl) by a thread of its own (Thread package, one
# interpreter each) and, side by side, by a process of its own. Each round
# runs every reader for a second; the rows give the events per second of all
# boards together (median of the rounds, least in brackets), how many
# times one board's rate that is, and the threads' rate as a share of the
# processes'. Without the Thread package (Tcl 9
# builds may lack it) only the processes are measured.
package require velksim

namespace eval boardsBench {
    variable reader [file join $::bench::root bench boardreader.tcl]
    variable seconds 1.0
    variable rounds 3
    variable threads [expr {![catch {package require Thread}]}]
    # Median events/s of one board, by way of reading: threads, processes.
    variable oneBoard {}
}

# Events per second of count boards, each read by a thread of its own.
proc boardsBench::inThreads {count} {
    variable reader
    variable seconds
    velksim::reset
    set workers {}
    for {set link 0} {$link < $count} {incr link} {
        set worker [thread::create]
        thread::send $worker [list source $reader]
        thread::send $worker [list boardReader::open $link]
        lappend workers $worker
    }
    array unset ::boardsBench::rates
    foreach worker $workers {
        thread::send -async $worker [list boardReader::run $seconds] ::boardsBench::rates($worker)
    }
    while {[array size ::boardsBench::rates] < $count} {
        vwait ::boardsBench::rates
    }
    foreach worker $workers {
        thread::send $worker boardReader::close
        thread::release $worker
    }
    tcl::mathop::+ {*}[lmap worker $workers { set ::boardsBench::rates($worker) }]
}

# Events per second of count boards, each read by a process of its own.
proc boardsBench::inProcesses {count} {
    variable reader
    variable seconds
    set workers {}
    for {set link 0} {$link < $count} {incr link} {
        lappend workers [open |[list [info nameofexecutable] $reader $link $seconds]]
    }
    tcl::mathop::+ {*}[lmap worker $workers {
        set rate [string trim [read $worker]]
        close $worker
        set rate
    }]
}

# "median (least) events/s, ratio x one board" of the rounds of one way.
proc boardsBench::summary {rates way} {
    variable oneBoard
    set median [::bench::median $rates]
    if {![dict exists $oneBoard $way]} {
        dict set oneBoard $way $median
    }
    format "%.0f (%.0f), %.1fx" $median [tcl::mathfunc::min {*}$rates] \
        [expr {$median / [dict get $oneBoard $way]}]
}

# The row of count boards: both ways, and whether threads met the goal.
proc boardsBench::row {count} {
    variable rounds
    variable threads
    set rates {threads {} processes {}}
    for {set round 0} {$round < $rounds} {incr round} {
        if {$threads} {
            dict lappend rates threads [inThreads $count]
        }
        dict lappend rates processes [inProcesses $count]
    }
    set processes [summary [dict get $rates processes] processes]
    if {!$threads} {
        return [dict create value "threads: no Thread package; processes $processes" met 1]
    }
    set threadText [summary [dict get $rates threads] threads]
    set threadRate [::bench::median [dict get $rates threads]]
    set ratio [expr {$threadRate / [dict get $::boardsBench::oneBoard threads]}]
    set ofProcesses [expr {$threadRate / [::bench::median [dict get $rates processes]]}]
    dict create value [format "threads %s; processes %s; threads/processes %.2f" $threadText $processes $ofProcesses] \
        met [expr {($count != 4 || $ratio >= 3) && ($count != 8 || $ofProcesses >= 0.8)}]
}

# Goals: 4 boards read by 4 threads at least 3 times one board's rate; 8
# boards by 8 threads at least 0.8 of 8 processes' rate.
foreach {count goal} {1 {} 2 {} 4 {threads >= 3x} 8 {threads >= 0.8 processes}} {
    bench::measure "readEvents, $count board[expr {$count > 1 ? "s" : ""}] at once (events/s)" \
        -goal $goal -run [list boardsBench::row $count]
}
