# Writer of binary data files for the tests and benchmarks of VELK::binaryin.
# Each record kind is described once: its type code, its fixed fields in
# file order with their storage, the field that counts its array elements,
# and its arrays. `record` lays out any record from a dictionary of values,
# so a test can write every field width, sign, text and element count
# exactly as it needs; `expected` gives the dictionary a reader should
# return for the same values.
namespace eval recordwriter {
    # kind -> {type code, fixed fields (key storage ...), count field, arrays (key storage ...)}
    variable kinds {
        digitizer {1 {digitizerid u32 family u32 ROCVersion text20 AMCVersion text20
                      serial u32 boardRevision u32 channels u32 bits u32 hz s64
                      maxSamples u32 capflags u32 vlow s32 vhigh s32} {} {}}
        settings {2 {settingsid u32 digitizerid u32 triggermask u32 triggercode u32
                     windowsize u32 posttrigger u32 channelmask u32 channels u32}
                  channels {DCOffsets u32 thresholds u32}}
        data {3 {eventid u32 digitizerid u32 settingsid u32 timestamp u32 timeofday s64
                 shift s32 channel u32 numsamples u32}
              numsamples {samples u16}}
    }
    # storage -> its `binary format` code
    variable formats {u32 i s32 i s64 w text20 a20 u16 s}
}

# The 8-byte record header: a first word and the record type.
proc recordwriter::header {type {firstWord 0}} {
    binary format ii $firstWord $type
}

# The bytes of one record of kind (digitizer, settings or data). Fields not
# in values are written as 0 (texts as empty), arrays as empty. The count
# field defaults to the length of the first array; giving it lets a test
# write a count that disagrees with the arrays. The keys -type and
# -firstWord override the header's type code and first word.
proc recordwriter::record {kind {values {}}} {
    variable kinds
    variable formats
    lassign [dict get $kinds $kind] type fields countField arrays
    set values [completed $kind $values]
    set bytes [header [dict get $values -type] [dict get $values -firstWord]]
    foreach {key storage} $fields {
        append bytes [binary format [dict get $formats $storage] [dict get $values $key]]
    }
    foreach {key storage} $arrays {
        append bytes [binary format [dict get $formats $storage]* [dict get $values $key]]
    }
    return $bytes
}

# The dictionary a reader gives for the record written from values: every
# value as its storage keeps it (unsigned fields wrapped to their width,
# signed ones sign-extended, texts cut at 20 bytes and at their first NUL).
proc recordwriter::expected {kind {values {}}} {
    variable kinds
    lassign [dict get $kinds $kind] type fields countField arrays
    set values [completed $kind $values]
    set result [list type $kind]
    foreach {key storage} $fields {
        lappend result $key [stored $storage [dict get $values $key]]
    }
    foreach {key storage} $arrays {
        lappend result $key [lmap element [dict get $values $key] {stored $storage $element}]
    }
    return $result
}

# values with every field and array of kind present, defaults filled in.
proc recordwriter::completed {kind values} {
    variable kinds
    lassign [dict get $kinds $kind] type fields countField arrays
    set values [dict merge [list -type $type -firstWord 0] $values]
    foreach {key storage} $arrays {
        if {![dict exists $values $key]} { dict set values $key {} }
    }
    if {$countField ne "" && ![dict exists $values $countField]} {
        dict set values $countField [llength [dict get $values [lindex $arrays 0]]]
    }
    foreach {key storage} $fields {
        if {![dict exists $values $key]} {
            dict set values $key [expr {$storage eq "text20" ? "" : 0}]
        }
    }
    return $values
}

proc recordwriter::stored {storage value} {
    switch -- $storage {
        u16 { expr {$value & 0xFFFF} }
        u32 { expr {$value & 0xFFFFFFFF} }
        s32 { expr {(($value & 0xFFFFFFFF) ^ 0x80000000) - 0x80000000} }
        s64 { expr {(($value & 0xFFFFFFFFFFFFFFFF) ^ 0x8000000000000000) - 0x8000000000000000} }
        text20 { lindex [split [string range $value 0 19] \0] 0 }
    }
}

# Writes the concatenated chunks (byte strings) to path, or appends them.
proc recordwriter::writeFile {path args} {
    writeChunks $path wb $args
}
proc recordwriter::appendFile {path args} {
    writeChunks $path ab $args
}
proc recordwriter::writeChunks {path mode chunks} {
    set f [open $path $mode]
    puts -nonewline $f [join $chunks ""]
    close $f
    return $path
}
