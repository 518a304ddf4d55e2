# Helpers for suites that drive ::VELK::digitizer against the simulated board.
package require velkdigitizer
package require velksim

# A connection-type word of type 1 (a link reached through a node) in the
# revision under test.
set ::opticalType [expr {$::revision eq "earlier" ? "pciOptical" : "Optical"}]
# Every connection-type word of the revision, in byte order.
set ::connectionWords [expr {$::revision eq "earlier"
    ? {embedded pciOptical pcieOptical usb}
    : {Optical usb usbolink usbolinkb5100 usbolinkb5200 usbolinkb5300}}]

# A clean simulator with the default board profile; names already handed out
# stay registered, so each case opens the boards it uses.
proc resetBoards {} {
    velksim::reset
}

# The library handle of the board opened last.
proc boardHandle {} {
    lindex [velksim::boards] end
}

# The last logged call of an operation, as {operation argument ...}.
proc lastCall {operation} {
    lindex [velksim::calls $operation] end
}

# The error message of a ::VELK::digitizer call that is expected to fail.
proc failure {args} {
    if {![catch {::VELK::digitizer {*}$args} message]} {
        return "(no error, result: $message)"
    }
    return $message
}

# Text with a board's handle name replaced by BOARD, for stable results.
proc anonymous {text board} {
    string map [list $board BOARD] $text
}
