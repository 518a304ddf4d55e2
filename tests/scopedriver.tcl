# Runs the scope inside wish for tests/scope.test and reports what it showed.
#
#   wish scopedriver.tcl scope.tcl report.txt screenshot.png minimum-events timeout-ms option value ...
#
# Starts the scope with the options, waits until its event counter shows at
# least the minimum number of events and traces are drawn, then waits for the
# counter to move again, takes a screenshot of the window and writes a
# dictionary to the report file:
#   outcome   done, or timeout when the events did not come in time
#   events    the counts seen at the first and the second look
#   traces    channel -> {points y-span-in-pixels} of each trace drawn
#   status    the scope's status line
#   armed     1 when the board's interrupt script is armed
#   error     what went wrong, when the scope or the screenshot failed
# Then it exits.
lassign $argv scopePath reportPath shotPath minimumEvents timeout
set argv [lrange $argv 5 end]

proc writeReport {report} {
    set f [open $::reportPath w]
    puts $f $report
    close $f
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
            [expr {[tcl::mathfunc::max {*}$ys] - [tcl::mathfunc::min {*}$ys]}]]
    }
    return $traces
}

# Looks every 100 ms until the scope has shown enough, then once more after
# the counter has moved on.
proc look {firstCount} {
    set count [eventsSoFar]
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

proc finish {outcome counts} {
    set armed [expr {$scopecore::board ne ""
                     && [::VELK::digitizer onInterrupt $scopecore::board] ne ""}]
    set report [dict create outcome $outcome events $counts traces [tracesDrawn] \
                    status $scope::ui(status) armed $armed]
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
after $timeout {finish timeout [list [eventsSoFar]]}
