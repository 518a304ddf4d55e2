# Writes the data files the Python tests read, and what VELK::binaryin reads
# from each of them: random records of every kind (edge values, 20-character
# texts, zero-sample events), the same file cut short at several points and
# with a damaged type and count, and recordings of simulated boards through
# both readouts, and events of one channel with different lengths. For each
# path.dat it writes path.binaryin: one line per
# record, its keys and values separated by tabs (arrays as space-separated
# numbers), and a last line "error<TAB>message" when a read fails.
#
#   tclsh makefiles.tcl folder
lappend auto_path $env(ACQBRIDGE_PKG_DIR)
package require velkdigitizer
package require velksim
source [file join $env(ACQBRIDGE_SOURCE_DIR) tests data recordwriter.tcl]

set folder [lindex $argv 0]
file mkdir $folder
expr {srand(2016)}

proc randomInteger {storage} {
    set bits [dict get {u16 16 u32 32 s32 32 s64 64} $storage]
    set edges [dict get {u16 {0 65535} u32 {0 4294967295} s32 {-2147483648 2147483647}
                         s64 {-9223372036854775808 9223372036854775807}} $storage]
    if {rand() < 0.3} { return [lindex $edges [expr {int(rand() * 2)}]] }
    set value [expr {entier(rand() * 2**$bits)}]
    expr {$storage in {s32 s64} ? $value - 2**($bits - 1) : $value}
}

# Printable ASCII, 0 to 20 characters.
proc randomText {} {
    set length [expr {rand() < 0.3 ? 20 : int(rand() * 21)}]
    set text ""
    for {set i 0} {$i < $length} {incr i} { append text [format %c [expr {33 + int(rand() * 94)}]] }
    return $text
}

proc randomRecord {} {
    set kind [lindex {digitizer settings data data} [expr {int(rand() * 4)}]]
    lassign [dict get $recordwriter::kinds $kind] type fields countField arrays
    set values {}
    foreach {key storage} $fields {
        if {$key ne $countField} {
            dict set values $key [expr {$storage eq "text20" ? [randomText] : [randomInteger $storage]}]
        }
    }
    set count [expr {rand() < 0.2 ? 0 : int(rand() * 50)}]
    foreach {key storage} $arrays {
        dict set values $key [lmap i [lrepeat $count 0] {randomInteger [dict get {u16 u16 u32 u32} $storage]}]
    }
    recordwriter::record $kind $values
}

proc dump {path} {
    set out [open $path.binaryin w]
    set handle [VELK::binaryin open $path]
    while 1 {
        if {[catch {VELK::binaryin read $handle} record]} {
            puts $out "error\t$record"
            break
        }
        if {$record eq ""} break
        puts $out [join [dict values [dict map {key value} $record {
            string cat $key \t $value }]] \t]
    }
    VELK::binaryin close $handle
    close $out
}

proc writeBytes {path bytes} {
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
    dump $path
}

set records [lmap i [lrepeat 300 0] randomRecord]
set bytes [join $records ""]
writeBytes [file join $folder random.dat] $bytes
foreach cut {3 50 96 97 500 1001} {
    writeBytes [file join $folder cut$cut.dat] [string range $bytes 0 end-$cut]
}
writeBytes [file join $folder badtype.dat] [lindex $records 0][recordwriter::record data {-type 7}]
writeBytes [file join $folder badcount.dat] [lindex $records 0][recordwriter::record data {numsamples 16777217}]
writeBytes [file join $folder empty.dat] ""
# One channel whose events differ in length, one whose events do not.
writeBytes [file join $folder lengths.dat] [join [lmap {channel samples} {
    2 {} 2 {1 2 3} 3 {4 5 6 7} 2 {65535 0 1 2 3} 3 {8 9 10 11}
} { recordwriter::record data [list eventid [incr id] digitizerid 1 channel $channel samples $samples] }] ""]

# Recordings of simulated boards, through both readouts.
set dgtz ::VELK::digitizer
foreach {profile readout} {desktop8 readEvents vme316 readEvents316} {
    velksim::reset
    velksim::profile $profile
    set board [$dgtz open usb 0]
    $dgtz setRecordLength $board 32
    $dgtz setChannelEnables $board 0x5
    if {$profile eq "vme316"} { $dgtz setGroupEnables $board 0x3 }
    $dgtz startAcquisition $board
    set path [file join $folder $profile.dat]
    set file [VELK::binaryout open $path]
    VELK::record::digitizer $file $board -hz 1000000000 -vlow -500 -vhigh 500
    VELK::record::settings $file $board
    set next 0
    foreach round {1 2} {
        foreach i {1 2 3} { $dgtz trigger $board }
        set next [VELK::record::events $file [$dgtz $readout $board slaveTerminatedBLT] -eventid $next]
    }
    VELK::binaryout close $file
    $dgtz close $board
    dump $path
}
