# Runs the scope inside wish for tests/scope.test and reports what it showed.
#
#   wish scopedriver.tcl scope.tcl report.txt screenshot.png minimum-events timeout-ms check option value ...
#
# Starts the scope with the options, waits until its event counter shows at
# least the minimum number of events and traces are drawn, then waits for the
# counter to move again (with a minimum of 0, only until the scope is up),
# runs the check script (see checks below), takes a screenshot of the window
# and writes a dictionary to the report file:
#   outcome   done, or timeout when the events did not come in time
#   events    the counts seen at the first and the second look
#   traces    channel -> {points y-span-in-pixels mean-y-in-pixels} of each trace drawn
#   status    the scope's status line
#   armed     1 when the board's interrupt script is armed
#   checks    what the check script answered
#   error     what went wrong, when the scope, the check or the screenshot failed
# Then it exits.
lassign $argv scopePath reportPath shotPath minimumEvents timeout checkScript
set argv [lrange $argv 6 end]

proc writeReport {report} {
    set f [open $::reportPath w]
    puts $f $report
    close $f
    # The relay of a stream shown would go on after the scope.
    catch scope::stopStream
    exit
}

if {[catch {source $scopePath} message]} {
    writeReport [dict create outcome failed error $::errorInfo]
}

# The event count the scope's status bar shows.
proc eventsSoFar {} {
    scan $scope::ui(events) %d count
    expr {[info exists count] ? $count : 0}
}

# Points and vertical extent (pixels) of each trace item on the plot.
proc tracesDrawn {} {
    set traces {}
    foreach item [.plot find withtag trace] {
        set ys {}
        foreach {x y} [.plot coords $item] { lappend ys $y }
        set channel [string range [lsearch -inline [.plot gettags $item] ch*] 2 end]
        dict set traces $channel [list [llength $ys] \
            [expr {[tcl::mathfunc::max {*}$ys] - [tcl::mathfunc::min {*}$ys]}] \
            [expr {round([tcl::mathop::+ {*}$ys] / [llength $ys])}]]
    }
    return $traces
}

# Looks every 100 ms until the scope has shown enough, then once more after
# the counter has moved on.
proc look {firstCount} {
    set count [eventsSoFar]
    if {$::minimumEvents == 0} {
        update
        finish done [list $count]
        return
    }
    if {$firstCount eq ""} {
        if {$count >= $::minimumEvents && [dict size [tracesDrawn]]} {
            after 100 [list look $count]
            return
        }
    } elseif {$count > $firstCount} {
        update
        finish done [list $firstCount $count]
        return
    }
    after 100 [list look $firstCount]
}

# --- What a check script may use ------------------------------------------------

# Lets the event loop run for ms milliseconds.
proc settle {ms} {
    after $ms {set ::settled 1}
    vwait ::settled
}

# Waits, up to 10 s, until the script's condition holds; answers whether it did.
proc waitFor {condition} {
    for {set i 0} {$i < 100} {incr i} {
        if {[uplevel 1 [list expr $condition]]} { return 1 }
        settle 100
    }
    return 0
}

# Types text into a box as a user does: focus on it, the text replaces what
# it holds, then the focus moves on (to the plot).
proc typeInto {widget text} {
    focus -force $widget
    update
    $widget delete 0 end
    $widget insert 0 $text
    focus -force .plot
    update
}

proc armed {} {
    expr {$scopecore::board ne "" && [::VELK::digitizer onInterrupt $scopecore::board] ne ""}
}

proc finish {outcome counts} {
    after cancel $::timeoutId
    set report [dict create outcome $outcome events $counts]
    if {$outcome eq "done" && $::checkScript ne ""
        && [catch {uplevel #0 $::checkScript} checks]} {
        dict set report error "check: $::errorInfo"
    } elseif {[info exists checks]} {
        dict set report checks $checks
    }
    dict set report traces [tracesDrawn]
    dict set report status $scope::ui(status)
    dict set report armed [armed]
    if {[catch {
        package require img::window
        update
        [image create photo -format window -data .] write $::shotPath -format png
    } message]} {
        dict set report error "screenshot: $message"
    }
    writeReport $report
}

after idle {look ""}
set timeoutId [after $timeout {finish timeout [list [eventsSoFar]]}]
