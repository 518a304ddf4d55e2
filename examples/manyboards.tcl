# Several boards read at full speed at once, each by a thread of its own with
# an interpreter of its own, each board's events recorded to a file of its
# own (board0.dat, board1.dat, ...) through VELK::binaryout and
# ::VELK::record. Boards read this way do not wait for each other: see "Many
# boards" in the velkdigitizer manual for the rates of threads and of
# processes. Without the Thread package (Tcl 9 builds may lack it), or with
# -processes, each board is read by a process of its own instead.
#
#   tclsh examples/manyboards.tcl ?-boards n? ?-seconds s? ?-folder path? ?-type link-type? ?-processes?
#
# Board i is opened on link i of the link type (usb by default). Each file
# starts with its board's description and settings (digitizerid i), then one
# data record per channel of each event, with the board's trigger time tag as
# its timestamp: to merge the files, order their events by time tag, counting
# each board's 32-bit tags on past their wrap. Boards that share a clock and
# start together have a common time base.
#
# With the build's simulated boards (the default) each board's free-running
# trigger fires 1000000 times a second, faster than any reader:
#   ACQBRIDGE_PKG_DIR=build/lib tclsh examples/manyboards.tcl -boards 4 -seconds 5 -folder /tmp/run

if {[info exists env(ACQBRIDGE_PKG_DIR)]} {
    lappend auto_path $env(ACQBRIDGE_PKG_DIR)
}

# What a reader (thread or process) runs: boardReader::open readies board
# index and its file, boardReader::run reads it for a time and answers the
# events read.
set readerScript {
    package require velkdigitizer
    namespace eval boardReader {
        variable dgtz ::VELK::digitizer
        # Events per block transfer.
        variable eventsPerTransfer 64
    }

    # Opens and sets up the board, and starts its file with the board's
    # description and settings. On the simulated boards, pulses on the
    # trigger input come from the board's signal.
    proc boardReader::open {index type path} {
        variable dgtz
        variable eventsPerTransfer
        variable board [$dgtz open $type $index]
        variable id $index
        $dgtz reset $board
        # The first four channels (of group 0 on boards with groups), 512 samples each.
        if {[catch {$dgtz getChannelGroupMask $board 0} mask] || $mask == 0} {
            variable groupSize 1
            $dgtz setChannelEnables $board 0xF
        } else {
            variable groupSize [string length [string map {0 ""} [format %b [expr {$mask & 0xFFFFFFFF}]]]]
            $dgtz setGroupEnables $board 0x1
            $dgtz setChannelGroupMask $board 0 0xF
        }
        foreach channel {0 1 2 3} {
            $dgtz setRecordLength $board 512 $channel
        }
        $dgtz setMaxEventsBLT $board $eventsPerTransfer
        $dgtz setExtTriggerMode $board acq
        if {![catch {package require velksim}]} {
            velksim::signal [lindex [velksim::boards] end] -rate 1000000
        }
        variable recorded 0
        variable file [VELK::binaryout open $path]
        VELK::record::digitizer $file $board -digitizerid $index
        VELK::record::settings $file $board -digitizerid $index
    }

    # Acquires for the given seconds, recording every event read, then
    # stops, records what is left, and closes the board and its file.
    proc boardReader::run {seconds} {
        variable dgtz
        variable board
        variable file
        $dgtz startAcquisition $board
        set until [expr {[clock milliseconds] + int($seconds * 1000)}]
        set next 0
        while {[clock milliseconds] < $until} {
            if {[set read [record]] == 0} {
                after 1
            }
            incr next $read
        }
        $dgtz stopAcquisition $board
        while {[set read [record]] > 0} {
            incr next $read
        }
        VELK::binaryout close $file
        $dgtz close $board
        return $next
    }

    # Reads what the board holds and records it; answers the events read.
    proc boardReader::record {} {
        variable dgtz
        variable board
        variable file
        variable id
        variable groupSize
        variable recorded
        set readout [$dgtz readEvents $board slaveTerminatedBLT $groupSize]
        set recorded [VELK::record::events $file $readout -eventid $recorded \
                          -digitizerid $id -board $board]
        lindex $readout 0
    }
}

# A reader process: "-reader index type path seconds" prints its event count.
if {[lindex $argv 0] eq "-reader"} {
    lassign $argv - index type path seconds
    eval $readerScript
    # getInfo, behind the descriptor records, prints the board's information
    # too: the count is the line that starts with "events".
    boardReader::open $index $type $path
    puts "events [boardReader::run $seconds]"
    exit
}

set options {-boards 2 -seconds 5 -folder . -type usb -processes 0}
for {set i 0} {$i < $argc} {incr i} {
    set option [lindex $argv $i]
    if {$option eq "-processes"} {
        dict set options -processes 1
    } elseif {[dict exists $options $option] && $i + 1 < $argc} {
        dict set options $option [lindex $argv [incr i]]
    } else {
        puts stderr "usage: tclsh manyboards.tcl ?-boards n? ?-seconds s? ?-folder path? ?-type link-type? ?-processes?"
        exit 1
    }
}
dict with options {}
file mkdir ${-folder}
set paths {}
for {set index 0} {$index < ${-boards}} {incr index} {
    lappend paths [file join ${-folder} board$index.dat]
}

# Each board in a thread of its own: opened one after another, then all
# started together; answers the events of each board.
proc readInThreads {type paths seconds} {
    global readerScript
    set threads {}
    set index 0
    foreach path $paths {
        set thread [thread::create]
        if {[info exists ::env(ACQBRIDGE_PKG_DIR)]} {
            thread::send $thread [list lappend auto_path $::env(ACQBRIDGE_PKG_DIR)]
        }
        thread::send $thread $readerScript
        thread::send $thread [list boardReader::open $index $type $path]
        lappend threads $thread
        incr index
    }
    foreach thread $threads {
        thread::send -async $thread [list boardReader::run $seconds] ::events($thread)
    }
    while {[array size ::events] < [llength $threads]} {
        vwait ::events
    }
    set counts [lmap thread $threads { set ::events($thread) }]
    # Each thread has ended before the process may exit.
    foreach thread $threads {
        thread::release -wait $thread
    }
    return $counts
}

# Each board in a process of its own; answers the events of each board.
proc readInProcesses {type paths seconds} {
    set readers {}
    set index 0
    foreach path $paths {
        lappend readers [open |[list [info nameofexecutable] [info script] -reader $index $type $path $seconds]]
        incr index
    }
    lmap reader $readers {
        set count [lindex [lsearch -inline -regexp [split [read $reader] \n] {^events }] 1]
        close $reader
        set count
    }
}

set how [expr {${-processes} || [catch {package require Thread}] ? "processes" : "threads"}]
set counts [expr {$how eq "threads" ? [readInThreads ${-type} $paths ${-seconds}]
                                    : [readInProcesses ${-type} $paths ${-seconds}]}]
foreach path $paths count $counts {
    puts [format "%-30s %9d events" $path $count]
}
set total [tcl::mathop::+ {*}$counts]
puts [format "%d boards read by %s: %d events, %.0f events/s" ${-boards} $how $total \
          [expr {double($total) / ${-seconds}}]]
